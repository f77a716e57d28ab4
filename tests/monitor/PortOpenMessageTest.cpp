// The main window's message when the port cannot be opened: its own text, then the
// port's reason (the port and what the system said, and a hint for the user where the
// port gives one) below it.
#include <gtest/gtest.h>

#include <string>

#include "FakeMainView.h"
#include "FakePrompt.h"
#include "app/StringTable.h"
#include "link/SerialPort.h"
#include "startup/SupervisorCore.h"

namespace kestrava {
namespace {

TEST(PortOpenMessageTest, TheMessageKeepsItsTextAndAddsThePortsReason) {
  const std::pair<std::string, std::string> cases[] = {
      {"cannot open /dev/ttyUSB0: No such file or directory",
       Text(IDS_MAIN_PORT_OPEN_FAILED) + "\ncannot open /dev/ttyUSB0: No such file or directory"},
      {"cannot open /dev/ttyUSB0: Permission denied\nНет прав на порт /dev/ttyUSB0: ...",
       Text(IDS_MAIN_PORT_OPEN_FAILED) + "\ncannot open /dev/ttyUSB0: Permission denied\nНет прав на порт /dev/ttyUSB0: ..."},
      {"cannot connect to tcp://192.0.2.7:4001: Connection refused",
       Text(IDS_MAIN_PORT_OPEN_FAILED) + "\ncannot connect to tcp://192.0.2.7:4001: Connection refused"},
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
