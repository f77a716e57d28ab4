#!/usr/bin/env bash
# Installs what is missing, builds everything in the Release configuration and runs the
# test suite. Arguments are passed on to ctest.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
# Most tests wait on a simulator or a time-out rather than compute, so they run with more
# jobs than there are cores.
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$((jobs * 2 + 2))" "$@"
