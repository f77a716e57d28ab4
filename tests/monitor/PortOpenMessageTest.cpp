// The main window's message when the port cannot be opened: its own text, and the port's
// hint for the user as a second line when the port gives one.
#include <gtest/gtest.h>

#include <string>

#include "FakeMainView.h"
#include "FakePrompt.h"
#include "app/StringTable.h"
#include "app/startup/SupervisorCore.h"
#include "link/SerialPort.h"

namespace kestrava {
namespace {

TEST(PortOpenMessageTest, TheMessageKeepsItsTextAndAddsThePortsHint) {
  const std::pair<std::string, std::string> cases[] = {
      {"cannot open /dev/ttyUSB0: No such file or directory", Text(IDS_MAIN_PORT_OPEN_FAILED)},
      {"cannot open /dev/ttyUSB0: Permission denied\nНет прав на порт /dev/ttyUSB0: ...",
       Text(IDS_MAIN_PORT_OPEN_FAILED) + "\nНет прав на порт /dev/ttyUSB0: ..."},
  };
  for (const auto& [reason, message] : cases) {
    test::FakePrompt prompt;
    SupervisorCore core(prompt, [reason = reason](const ConnectionSettings&, std::string* error) {
      *error = reason;
      return std::unique_ptr<SerialPort>();
    });
    test::FakeMainView view;
    view.confirmConnection = [](CConnectionDialog::Mode) { return true; };
    core.MainDialog().OnInitDialog(view, 800, 600);
    core.MainDialog().OnConnect();
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, message);
    EXPECT_EQ(core.MainDialog().ConnectionPhase(), 0);
  }
}

}  // namespace
}  // namespace kestrava
