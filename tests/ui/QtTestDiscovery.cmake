# Run after a QtTest executable is built: lists its test functions (`-functions`) and
# writes a CTest file that registers each one as a test of its own, "ui.<name>.<function>",
# so that the functions of one window's tests run in parallel like the core's cases.
#   cmake -DEXECUTABLE=... -DNAME=... -DOUTPUT=... -DSCREENSHOT_DIR=... -P QtTestDiscovery.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${EXECUTABLE} -functions
                OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} -functions failed (${status}):\n${listing}")
endif()
set(properties "TIMEOUT 300 ENVIRONMENT [=[QT_QPA_PLATFORM=offscreen;KESTRAVA_SCREENSHOT_DIR=${SCREENSHOT_DIR}]=]")
set(script "")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listing}")
foreach(function IN LISTS functions)
  string(REPLACE "()" "" function "${function}")
  string(APPEND script "add_test([=[${NAME}.${function}]=] [=[${EXECUTABLE}]=] [=[${function}]=])\n")
  string(APPEND script "set_tests_properties([=[${NAME}.${function}]=] PROPERTIES ${properties})\n")
endforeach()
if(script STREQUAL "")
  message(FATAL_ERROR "${EXECUTABLE} lists no test function")
endif()
file(WRITE ${OUTPUT} "${script}")
