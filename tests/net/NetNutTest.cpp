// kestrava-nut polling the simulator through the real ser2net over telnet with the Com
// Port Control option, served to the real upsd and read with upsc; ser2net stopped and
// started again: the driver logs the lost connection, the data goes stale, and the driver
// reconnects by itself.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Ser2netProcess.h"
#include "nut/NutTestProcesses.h"

namespace kestrava::test {
namespace {

constexpr const char kUps[] = "kestnet";

TEST(NetNut, TheDriverReachesTheSystemOverRfc2217AndReconnectsWhenTheServerIsBack) {
  if (UpsdProgram().empty() || UpscProgram().empty()) GTEST_SKIP() << "Network UPS Tools is not installed";
  if (Ser2netProcess::Program().empty()) GTEST_SKIP() << "ser2net is not installed (apt-get install ser2net)";
  NutFolder folder(kUps);
  ASSERT_TRUE(folder.Ready());
  ChildProcess sim({KESTRAVA_SIM_PATH, "--modules", "2", "--event-interval", "0", "--link", folder.SimLink()},
                   folder.Logged("sim"));
  ASSERT_TRUE(WaitFor([&] { return access(folder.SimLink().c_str(), F_OK) == 0; }));
  Ser2netProcess server(Ser2netProcess::Form::Rfc2217, folder.SimLink(), 4800);
  std::ofstream(folder.ConfigFolder() + "/ups.conf")
      << "[" << kUps << "]\n  driver = kestrava-nut\n  port = " << server.PortName() << "\n";

  std::vector<std::string> driverArgs = {KESTRAVA_NUT_PATH, "-a", kUps, "-D"};
  if (geteuid() == 0) driverArgs.insert(driverArgs.end(), {"-u", "root"});
  ChildProcess driver(driverArgs, folder.Logged("driver"));
  ASSERT_TRUE(WaitFor([&] { return access(folder.SocketPath().c_str(), F_OK) == 0; })) << folder.ReadLog("driver");
  ChildProcess upsd(folder.UpsdArgs(), folder.Logged("upsd"));
  const auto logs = [&] { return "\n-- driver --\n" + folder.ReadLog("driver") + "\n-- ser2net --\n" + server.Log(); };
  EXPECT_TRUE(WaitFor([&] { return folder.Upsc("ups.status") == "OL\n"; })) << logs();
  EXPECT_EQ(folder.Upsc("device.count"), "2\n") << logs();

  server.Stop();
  const std::string lost = "link PortError: connection to 127.0.0.1:" + std::to_string(server.Port()) + " lost: ";
  EXPECT_TRUE(WaitFor([&] { return folder.ReadLog("driver").find(lost) != std::string::npos; })) << logs();
  EXPECT_TRUE(WaitFor([&] { return folder.Upsc("ups.status").find("Data stale") != std::string::npos; })) << logs();
  EXPECT_TRUE(WaitFor([&] { return folder.ReadLog("driver").find("connection refused; trying again") != std::string::npos; }))
      << logs();

  ASSERT_TRUE(server.Start()) << server.Log();
  EXPECT_TRUE(WaitFor([&] { return folder.Upsc("ups.status") == "OL\n"; })) << logs();
}

}  // namespace
}  // namespace kestrava::test
