// kestrava-nut between the simulator and the real upsd (and upsmon) of Network UPS
// Tools: what upsc lists, events in the system reaching it, a vanished port making the
// data stale until it returns, the driver's orderly end, an outage that upsmon shuts the
// servers down for, and a lossy line that upsmon never sees.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <cstring>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "NutTestProcesses.h"

namespace kestrava::test {
namespace {

// Runs the simulator, the driver and upsd as real processes and judges the driver mainly by what
// upsc prints. SetUp starts them one after another, each only when the one it depends on is there,
// and ends when upsc reports OL, so a test body begins with the whole chain working. The tests
// then send text commands to the simulator and poll, because a change has to pass through the
// driver and upsd before upsc can show it. One test speaks to the driver's socket directly. The
// restart of the simulator reuses the folder, so the link keeps its path while the driver and upsd
// run on.
constexpr const char kUps[] = "kest";

// upsc's line "name: value" for `name` in a full listing, or empty.
std::string ValueIn(const std::string& listing, const std::string& name) {
  // The colon and space belong to the key, so a name that merely begins with `name` does not
  // match.
  const std::string key = name + ": ";
  for (size_t start = 0; start < listing.size();) {
    size_t end = listing.find('\n', start);
    // A last line without a newline ends at the end of the text; `start` then becomes size + 1 and
    // the loop stops.
    if (end == std::string::npos) end = listing.size();
    // Compared only at the start of a line: looking for "ups.load" passes over "device.2.ups.load:
    // 36".
    if (listing.compare(start, key.size(), key) == 0)
      return listing.substr(start + key.size(), end - start - key.size());
    start = end + 1;
  }
  // A missing name and a name with an empty value both give an empty string here.
  return std::string();
}

class NutUpsdTest : public ::testing::Test {
 protected:
  // Each ASSERT_ and the skip return from the function they stand in; after a fatal failure or a
  // skip in SetUp, gtest does not run the test body.
  void SetUp() override {
    if (UpsdProgram().empty() || UpscProgram().empty()) {
      GTEST_SKIP() << "Network UPS Tools is not installed (apt-get install nut-server nut-client): "
                      "the driver is not tested against upsd";
    }
    ASSERT_TRUE(folder_.Ready());
    // Comes before the driver, whose port in ups.conf is the simulator's link; the link has to
    // exist by the time the driver opens it.
    StartSimulator();
    std::vector<std::string> driverArgs = {KESTRAVA_NUT_PATH, "-a", kUps, "-D"};
    // As root, the driver keeps root for the same reason as upsd: the configuration files have
    // mode 0640, and another account could not read them.
    if (geteuid() == 0) driverArgs.insert(driverArgs.end(), {"-u", "root"});
    driver_ = std::make_unique<ChildProcess>(driverArgs, folder_.Logged("driver"));
    ASSERT_TRUE(driver_->Started());
    // The socket file is the sign that the driver is up; upsd is started only after it, so that it
    // finds the driver there.
    ASSERT_TRUE(WaitFor([&] { return access(folder_.SocketPath().c_str(), F_OK) == 0; })) << Logs();
    upsd_ = std::make_unique<ChildProcess>(folder_.UpsdArgs(), folder_.Logged("upsd"));
    ASSERT_TRUE(upsd_->Started());
    ASSERT_TRUE(AwaitValue("ups.status", "OL")) << Logs();
  }

  // What the simulator gets besides the options every test uses.
  virtual std::vector<std::string> SimulatorOptions() const { return {}; }

  // Modules 1 .. 3 and the bypass, every measurement still and the events quiet; the
  // readings the listing test checks are pinned.
  void StartSimulator() {
    std::vector<std::string> args = {KESTRAVA_SIM_PATH, "--modules", "3", "--no-drift", "--event-interval", "0",
                                     "--system-number", "12", "--link", folder_.SimLink()};
    for (const std::string& option : SimulatorOptions()) args.push_back(option);
    simulator_ = std::make_unique<ChildProcess>(args, folder_.Logged("sim"));
    ASSERT_TRUE(simulator_->Started());
    ASSERT_TRUE(WaitFor([&] { return access(folder_.SimLink().c_str(), F_OK) == 0; })) << Logs();
    const struct {
      int module, power, apparent, current, load, volts, temp1, temp2;
    } pins[] = {
        {1, 3000, 3500, 152, 35, 229, 310, 305},
        {2, 3100, 3600, 155, 36, 231, 300, 318},
        {3, 3200, 3700, 158, 38, 232, 301, 302},
    };
    for (const auto& p : pins) {
      const std::string unit = "set " + std::to_string(p.module) + " ";
      simulator_->Send(unit + "power " + std::to_string(p.power) + "\n");
      simulator_->Send(unit + "apparent " + std::to_string(p.apparent) + "\n");
      simulator_->Send(unit + "current " + std::to_string(p.current) + "\n");
      simulator_->Send(unit + "load " + std::to_string(p.load) + "\n");
      simulator_->Send(unit + "output-voltage " + std::to_string(p.volts) + "\n");
      simulator_->Send(unit + "temp1 " + std::to_string(p.temp1) + "\n");
      simulator_->Send(unit + "temp2 " + std::to_string(p.temp2) + "\n");
    }
    simulator_->Send("set bypass mains-voltage 228\n");
    simulator_->Send("set bypass mains-frequency 499\n");
  }

  // Waits (generously) until upsc shows `value` for `name`.
  bool AwaitValue(const std::string& name, const std::string& value) {
    // The whole output has to match, newline included, so "OL ALARM" does not pass for "OL", nor
    // does an error text.
    return WaitFor([&] { return folder_.Upsc(name) == value + "\n"; });
  }
  // Waits until `name`'s value contains (or, with `present` false, lacks) `word`.
  bool AwaitWord(const std::string& name, const std::string& word, bool present = true) {
    // The added spaces let one search serve a word in any position: "OL BYPASS\n" becomes " OL
    // BYPASS\n ", where OL ends at a space and BYPASS at the newline. Part of a longer word never
    // matches.
    return WaitFor([&] {
      const std::string value = " " + folder_.Upsc(name) + " ";
      return (value.find(" " + word + " ") != std::string::npos ||
              value.find(" " + word + "\n") != std::string::npos) == present;
    });
  }
  // The phrase is upsc's error for a variable upsd does not have; it is visible because Upsc joins
  // the errors to the output, and it differs from the answer for stale data.
  bool AwaitMissing(const std::string& name) {
    return WaitFor([&] { return folder_.Upsc(name).find("Variable not supported") != std::string::npos; });
  }
  // Runs upsc once more, which is affordable because gtest evaluates the streamed message only
  // when the check fails.
  std::string Logs() const {
    return "\n-- driver --\n" + folder_.ReadLog("driver") + "\n-- upsd --\n" + folder_.ReadLog("upsd") +
           "\n-- upsc --\n" + folder_.Upsc();
  }

  // Declared first and so destroyed last: the process objects go before the folder that holds
  // their logs, link and socket.
  NutFolder folder_{kUps};
  std::unique_ptr<ChildProcess> simulator_;
  std::unique_ptr<ChildProcess> driver_;
  std::unique_ptr<ChildProcess> upsd_;
};

TEST_F(NutUpsdTest, UpscListsTheSystemWithItsModules) {
  ASSERT_TRUE(AwaitValue("ups.realpower", "9300")) << Logs();
  // What the driver reads once after the link came up: the modules' firmware, the
  // maker and the input thresholds of module 1's parameters.
  ASSERT_TRUE(AwaitValue("battery.voltage.high", "58.0")) << Logs();
  ASSERT_TRUE(AwaitValue("device.3.firmware", "INV 2.03 build 4117, loader 1.4")) << Logs();
  const std::string all = folder_.Upsc();
  const std::pair<const char*, const char*> expected[] = {
      {"device.type", "ups"},
      {"device.mfr", "Dornvale"},
      {"driver.name", "kestrava-nut"},
      {"driver.version.internal", KESTRAVA_VERSION},
      {"driver.parameter.baud", "4800"},
      {"driver.parameter.timeout", "500"},
      {"driver.parameter.phase", "0"},
      {"driver.parameter.desc", "Test system"},
      {"battery.voltage", "54.0"},   // the DC bus at its float charge
      {"battery.voltage.low", "40.0"},
      {"device.1.battery.voltage", "54.0"},
      {"ups.id", "12"},
      {"ups.status", "OL"},
      {"ups.load", "36"},            // (35 + 36 + 38 + 1) div 3
      {"ups.realpower", "9300"},     // W
      {"ups.power", "10800"},        // VA
      {"output.current", "46.5"},    // A
      {"output.voltage", "231"},     // (229 + 231 + 232 + 1) div 3
      {"ups.temperature", "45"},     // 318 K, module 2's second sensor
      {"input.bypass.voltage", "228"},
      {"input.bypass.frequency", "49.9"},
      {"device.count", "3"},
      {"device.2.ups.status", "OL"},
      {"device.2.ups.load", "36"},
      {"device.2.ups.realpower", "3100"},
      {"device.2.output.voltage", "231"},
      {"device.2.ups.temperature", "45"},
      {"device.3.ups.temperature", "29"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(ValueIn(all, name), value) << name << Logs();
  for (const char* name : {"device.1.model", "device.2.model", "device.3.model", "output.frequency", "battery.voltage",
                           "device.model", "device.serial", "device.1.firmware"})
    EXPECT_FALSE(ValueIn(all, name).empty()) << name << Logs();
  EXPECT_EQ(ValueIn(all, "driver.parameter.port"), folder_.SimLink()) << Logs();
  EXPECT_NE(ValueIn(all, "device.1.model").find(ValueIn(all, "device.model")), std::string::npos) << Logs();
  EXPECT_TRUE(ValueIn(all, "ups.alarm").empty()) << Logs();
  for (const unsigned char c : all) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << Logs();
}

TEST_F(NutUpsdTest, EventsInTheSystemReachUpsc) {
  simulator_->Send("mains off\n");
  EXPECT_TRUE(AwaitWord("ups.status", "OB")) << "the reserve source" << Logs();
  EXPECT_TRUE(AwaitWord("device.1.ups.status", "OB")) << Logs();
  simulator_->Send("mains on\n");
  EXPECT_TRUE(AwaitWord("ups.status", "OL")) << Logs();

  simulator_->Send("fault 2 15\n");
  EXPECT_TRUE(AwaitValue("device.2.ups.alarm", "Overheated!")) << "a module fault" << Logs();
  EXPECT_TRUE(AwaitWord("ups.status", "ALARM")) << Logs();
  EXPECT_NE(folder_.Upsc("ups.alarm").find("Overheated!"), std::string::npos) << Logs();
  simulator_->Send("fault 2 15 off\n");
  EXPECT_TRUE(AwaitMissing("device.2.ups.alarm")) << Logs();
  EXPECT_TRUE(AwaitWord("ups.status", "ALARM", false)) << Logs();

  simulator_->Send("set bypass switch 1\n");
  EXPECT_TRUE(AwaitWord("ups.status", "BYPASS")) << "the bypass" << Logs();
  simulator_->Send("set bypass switch 2\n");
  EXPECT_TRUE(AwaitWord("ups.status", "BYPASS", false)) << Logs();

  simulator_->Send("silent 3\n");
  EXPECT_TRUE(AwaitValue("device.3.ups.alarm", "Not responding!")) << "a module going silent" << Logs();
  EXPECT_TRUE(AwaitMissing("device.3.ups.load")) << Logs();
  EXPECT_EQ(folder_.Upsc("ups.alarm"), "Not responding: module 3\n") << Logs();
  simulator_->Send("present 3\n");
  EXPECT_TRUE(AwaitValue("device.3.ups.load", "38")) << Logs();
}

TEST_F(NutUpsdTest, AVanishedPortMakesTheDataStaleUntilItReturns) {
  EXPECT_EQ(simulator_->Stop(SIGTERM), 0);
  EXPECT_TRUE(WaitFor([&] { return folder_.Upsc("ups.status").find("Data stale") != std::string::npos; }))
      << Logs();
  // The driver's log says why the line was lost.
  EXPECT_TRUE(WaitFor([&] { return folder_.ReadLog("driver").find("link PortError: serial") != std::string::npos; }))
      << Logs();
  StartSimulator();
  EXPECT_TRUE(AwaitValue("ups.status", "OL")) << Logs();
  // The first publication after the reconnection is whole: the modules' statuses and
  // what the driver reads again after every reconnection are there at once.
  const std::string all = folder_.Upsc();
  EXPECT_EQ(ValueIn(all, "battery.voltage.low"), "40.0") << Logs();
  EXPECT_EQ(ValueIn(all, "device.3.firmware"), "INV 2.03 build 4117, loader 1.4") << Logs();
  EXPECT_EQ(ValueIn(all, "device.3.ups.load"), "38") << Logs();
  EXPECT_TRUE(AwaitValue("ups.realpower", "9300")) << Logs();
}

// Unlike the vanished port, the link stays open here, so only the lack of answers can tell the
// driver that its data is old.
TEST_F(NutUpsdTest, ASilentSystemMakesTheDataStaleUntilItAnswers) {
  simulator_->Send("rate drop 1\n");  // the port stays, nothing answers
  EXPECT_TRUE(WaitFor([&] { return folder_.Upsc("ups.status").find("Data stale") != std::string::npos; }))
      << Logs();
  simulator_->Send("rate drop 0\n");
  EXPECT_TRUE(AwaitValue("ups.status", "OL")) << Logs();
}

TEST_F(NutUpsdTest, TheDriverSocketAnswersEveryCommandAndStaysOpen) {
  ASSERT_TRUE(AwaitValue("device.2.ups.load", "36")) << Logs();
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, folder_.SocketPath().c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string received;
  // Drains what has arrived without blocking and searches all text since the last clear, so an
  // ending split between two reads is still found.
  const auto receiveUntil = [&](const std::string& end) {
    return WaitFor([&] {
      char buffer[8192];
      for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) received.append(buffer, size_t(n));
      return received.find(end) != std::string::npos;
    });
  };
  // One write carries all the lines, so the driver has to split them itself. PING is last because
  // its PONG marks the end of the answers.
  const std::string commands =
      "NOSUCHCOMMAND with \"words\"\nINSTCMD load.off\nINSTCMD load.off 10 TRACKING 1bd3\n"
      "SET ups.id \"x\" TRACKING 2ded\nDUMPALL\nPING\n";
  ASSERT_EQ(write(fd, commands.data(), commands.size()), ssize_t(commands.size()));
  EXPECT_TRUE(receiveUntil("PONG\n")) << received;
  // The refused requests are answered as unknown to the driver (status 1), and only
  // those that asked to be tracked; the dump is whole and fresh.
  EXPECT_NE(received.find("TRACKING 1bd3 1\n"), std::string::npos) << received;
  EXPECT_NE(received.find("TRACKING 2ded 1\n"), std::string::npos) << received;
  EXPECT_NE(received.find("SETINFO ups.status \"OL\"\n"), std::string::npos) << received;
  EXPECT_NE(received.find("SETINFO device.2.ups.load \"36\"\n"), std::string::npos) << received;
  EXPECT_NE(received.find("DATAOK\nDUMPDONE\nPONG\n"), std::string::npos) << received;
  EXPECT_EQ(received.find("DATASTALE"), std::string::npos) << received;
  // Without this the earlier PONG would satisfy the next wait at once.
  received.clear();
  ASSERT_EQ(write(fd, "PING\n", 5), 5);
  EXPECT_TRUE(receiveUntil("PONG\n")) << received;
  close(fd);
  // The second client must not have disturbed the connection upsd holds.
  EXPECT_EQ(folder_.Upsc("ups.status"), "OL\n");
}

TEST_F(NutUpsdTest, TheDriverEndsInOrderOnSigterm) {
  const std::string pidFile = folder_.SocketPath() + ".pid";
  // Checked before the stop, so that the file's absence afterwards proves a removal.
  EXPECT_EQ(access(pidFile.c_str(), F_OK), 0);
  EXPECT_EQ(driver_->Stop(SIGTERM), 0);
  EXPECT_NE(access(folder_.SocketPath().c_str(), F_OK), 0) << "the socket is removed";
  EXPECT_NE(access(pidFile.c_str(), F_OK), 0);
  // Either answer will do; which one comes depends on how upsd sees the loss of the driver.
  EXPECT_TRUE(WaitFor([&] {
    const std::string answer = folder_.Upsc("ups.status");
    return answer.find("Data stale") != std::string::npos || answer.find("Driver not connected") != std::string::npos;
  })) << Logs();
  EXPECT_NE(folder_.ReadLog("driver").find("link Closed"), std::string::npos) << Logs();
}

// Older module firmware without parameters: the thresholds stay unknown, everything else
// is read and served.
class NutOldFirmwareTest : public NutUpsdTest {
 protected:
  std::vector<std::string> SimulatorOptions() const override { return {"--parameter-end", "0"}; }
};

TEST_F(NutOldFirmwareTest, ModulesWithoutParametersGiveNoThresholdsButTheRest) {
  ASSERT_TRUE(AwaitValue("device.3.firmware", "INV 2.03 build 4117, loader 1.4")) << Logs();
  const std::string all = folder_.Upsc();
  EXPECT_EQ(ValueIn(all, "battery.voltage"), "54.0") << Logs();
  EXPECT_EQ(ValueIn(all, "device.mfr"), "Dornvale") << Logs();
  EXPECT_TRUE(ValueIn(all, "battery.voltage.low").empty()) << Logs();
  EXPECT_TRUE(ValueIn(all, "battery.voltage.high").empty()) << Logs();
}

// The simulator's DC bus runs from its float charge (54.0 V) down to 38.0 V in 24 s under
// load: fault 26 (LB) at 44.0 V after 15 s, the outputs stop at 40.0 V after 21 s.
class NutOutageTest : public NutUpsdTest {
 protected:
  std::vector<std::string> SimulatorOptions() const override { return {"--battery-minutes", "0.4"}; }
  void SetUp() override {
    NutUpsdTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (UpsmonProgram().empty()) GTEST_SKIP() << "upsmon is not installed (nut-client)";
    upsmon_ = std::make_unique<ChildProcess>(folder_.UpsmonArgs(), folder_.Logged("upsmon"));
    ASSERT_TRUE(upsmon_->Started());
  }
  void TearDown() override {
    if (upsmon_) upsmon_->Stop(SIGTERM);
  }
  std::string Notices() const {
    std::ifstream file(folder_.Notices());
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  bool AwaitNotice(const std::string& notice, std::chrono::seconds wait) {
    return WaitFor([&] { return Notices().find(notice + "\n") != std::string::npos; }, wait);
  }
  std::string AllLogs() const {
    return Logs() + "\n-- upsmon --\n" + folder_.ReadLog("upsmon") + "\n-- notices --\n" + Notices();
  }

  std::unique_ptr<ChildProcess> upsmon_;
};

TEST_F(NutOutageTest, UpsmonShutsDownWhenTheBusRunsLowAndSeesTheMainsReturn) {
  ASSERT_TRUE(AwaitValue("battery.voltage.low", "40.0")) << AllLogs();
  simulator_->Send("mains off\n");
  EXPECT_TRUE(AwaitWord("ups.status", "OB")) << AllLogs();
  EXPECT_TRUE(AwaitNotice("ONBATT", std::chrono::seconds(10))) << AllLogs();
  // The bus reaches 44.0 V 15 s after the mains went: LB, upsmon's LOWBATT, the FSD it
  // sets at upsd and its shutdown command follow within a few seconds (upsmon polls each
  // second); 30 s are allowed.
  EXPECT_TRUE(AwaitWord("ups.status", "LB")) << AllLogs();
  EXPECT_TRUE(AwaitNotice("SHUTDOWNCMD", std::chrono::seconds(30))) << AllLogs();
  const std::string notices = Notices();
  EXPECT_LT(notices.find("ONBATT"), notices.find("LOWBATT")) << notices;
  EXPECT_LT(notices.find("LOWBATT"), notices.find("SHUTDOWNCMD")) << notices;
  EXPECT_NE(folder_.Upsc("ups.status").find("FSD"), std::string::npos) << AllLogs();
  EXPECT_EQ(notices.find("COMMBAD"), std::string::npos) << notices;

  simulator_->Send("mains on\n");
  EXPECT_TRUE(AwaitWord("ups.status", "OL")) << AllLogs();
  EXPECT_TRUE(AwaitWord("ups.status", "OB", false)) << AllLogs();
}

// One reply in twenty lost: the modules and the system miss single polls, now and then
// two in a row, but none is forgotten and the data never goes stale. 30 s of polling
// (some 25 polls a second on the pty, every lost one waiting out its 500 ms time-out)
// lose about 40 replies; KESTRAVA_LOSSY_SECONDS=120 runs it for two minutes.
class NutLossyLineTest : public NutOutageTest {
 protected:
  std::vector<std::string> SimulatorOptions() const override { return {"--drop", "0.05"}; }
};

TEST_F(NutLossyLineTest, FivePercentLostRepliesAreNeverSeenByUpsmon) {
  ASSERT_TRUE(AwaitValue("battery.voltage.high", "58.0")) << AllLogs();
  ASSERT_TRUE(AwaitValue("device.3.firmware", "INV 2.03 build 4117, loader 1.4")) << AllLogs();
  const std::string first = folder_.Upsc();
  std::vector<std::string> names;
  for (size_t start = 0, end; (end = first.find(':', start)) != std::string::npos; start = first.find('\n', end) + 1)
    names.push_back(first.substr(start, end - start));
  ASSERT_GT(names.size(), 40u) << first;
  const char* seconds = std::getenv("KESTRAVA_LOSSY_SECONDS");
  const long polling = seconds != nullptr && std::atol(seconds) > 0 ? std::atol(seconds) : 30;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(polling);
  while (std::chrono::steady_clock::now() < until) {
    const std::string all = folder_.Upsc();
    ASSERT_EQ(all.find("Data stale"), std::string::npos) << AllLogs();
    for (const std::string& name : names) ASSERT_FALSE(ValueIn(all, name).empty()) << name << " went\n" << all;
    EXPECT_EQ(ValueIn(all, "ups.alarm"), "") << all;
    EXPECT_EQ(ValueIn(all, "ups.status"), "OL") << all;
  }
  const std::string notices = Notices();
  EXPECT_EQ(notices.find("COMMBAD"), std::string::npos) << notices;
  EXPECT_EQ(notices.find("NOCOMM"), std::string::npos) << notices;
  // The line did lose replies, dozens of them (some 800 replies in the run): the
  // simulator counts them.
  simulator_->Send("show\n");
  long dropped = 0;
  EXPECT_TRUE(WaitFor([&] {
    const std::string log = folder_.ReadLog("sim");
    const size_t at = log.rfind(" dropped ");
    if (at != std::string::npos) dropped = std::strtol(log.c_str() + at + 9, nullptr, 10);
    return at != std::string::npos;
  })) << AllLogs();
  EXPECT_GE(dropped, 20) << AllLogs();
}

}  // namespace
}  // namespace kestrava::test
