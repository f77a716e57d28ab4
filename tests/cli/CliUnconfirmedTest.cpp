// The questions of kestrava-cli left unconfirmed: every command whose window asks before
// it changes something (Ok/Cancel or Yes/No) ends, without --yes, with exit status 2, a
// line saying that nothing was done for want of --yes, nothing on standard output and
// no request of the work asked about; the same command line with --yes does the work
// and exits 0. Against the simulator's power system behind a scripted device on a pty
// that keeps every request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/Cp1251.h"
#include "app/ModuleNames.h"
#include "link/Frame.h"
#include "link/ScriptedDevice.h"
#include "sim/SimOptions.h"
#include "sim/SimSteadyClock.h"
#include "sim/SimSystem.h"
#include "support/ChildProcess.h"

namespace kestrava::test {
namespace {

constexpr uint8_t kNoSingleRequest = 0;  // the work is no request of its own

struct UnconfirmedCase {
  const char* name;
  std::vector<std::string> args;  // --port and --timeout are added
  const char* question;           // a part of the question's text
  const char* answer;             // what it is answered without --yes
  // The request that does the work asked about: destination and command byte.
  uint8_t destination;
  uint8_t command;
  // The system status goes unanswered while the bypass answers: the system window then
  // asks before it uses the bypass.
  bool systemSilent = false;
  void (*prepare)(sim::SimSystem&) = nullptr;
  // The inverter window's own file, with this line's value changed, is added to `args`.
  std::pair<const char*, const char*> fileLine = {nullptr, nullptr};
};

void PrintTo(const UnconfirmedCase& c, std::ostream* os) { *os << c.name; }

sim::SimOptions TwoModules() {
  sim::SimOptions options;
  options.modules = 2;
  options.drift = false;
  options.eventIntervalMs = 0;
  options.loaderEraseMs = 0;
  return options;
}

class CliUnconfirmedTest : public testing::TestWithParam<UnconfirmedCase> {
 protected:
  CliUnconfirmedTest() : system(TwoModules(), clock) {
    char pattern[] = "/tmp/kestrava-cli-unconfirmed-XXXXXX";
    folder = mkdtemp(pattern);
  }
  ~CliUnconfirmedTest() override { std::system(("rm -rf '" + folder + "'").c_str()); }

  ChildRun Cli(std::vector<std::string> args) {
    args.insert(args.begin(), KESTRAVA_CLI_PATH);
    args.insert(args.end(), {"--port", device.PortName(), "--timeout", "500"});
    return RunToEnd(args);
  }
  // The requests of the work from the `from`th request on.
  size_t WorkFrom(size_t from) const {
    const std::vector<Bytes> all = device.Requests();
    size_t work = 0;
    for (size_t i = from; i < all.size(); ++i)
      work += all[i].size() > 4 && all[i][2] == GetParam().destination && all[i][4] == GetParam().command;
    return work;
  }
  // The file the inverter window saves after a read, with `keyword`'s value text replaced.
  std::string SavedInverterFileWith(const std::string& keyword, const std::string& value) {
    const std::string path = folder + "/site.ipr";
    const ChildRun read = Cli({"params", "read", "--set", "inverter", "--out", path});
    EXPECT_EQ(read.status, 0) << read.err;
    std::ifstream in(path, std::ios::binary);
    std::string file = FromCp1251(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    const size_t line = file.find("\r\n" + keyword + " ");
    EXPECT_NE(line, std::string::npos) << file;
    const size_t at = file.find('"', line);
    file.replace(at, file.find("\r\n", at) - at, value);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << ToCp1251(file);
    return path;
  }

  sim::SimSteadyClock clock;
  sim::SimSystem system;
  ScriptedDevice device{[this](const Bytes& request) {
    DeviceAnswer answer;
    if (GetParam().systemSilent && request.size() > 2 && request[2] == ToBusAddress(kSystemModule)) return answer;
    std::vector<sim::SimFrame> replies;
    if (FrameIntact(request.data(), request.size()) && system.Handle(request.data(), request.size(), replies))
      for (sim::SimFrame& reply : replies) answer.push_back({0, std::move(reply)});
    return answer;
  }};
  std::string folder;
};

TEST_P(CliUnconfirmedTest, EndsWithStatusTwoAndDoesNothingUntilYes) {
  const UnconfirmedCase& c = GetParam();
  if (c.prepare != nullptr) c.prepare(system);
  std::vector<std::string> args = c.args;
  if (c.fileLine.first != nullptr) args.push_back(SavedInverterFileWith(c.fileLine.first, c.fileLine.second));

  size_t from = device.Requests().size();
  const ChildRun declined = Cli(args);
  EXPECT_EQ(declined.status, 2) << declined.err;
  EXPECT_NE(declined.err.find(c.question), std::string::npos) << declined.err;
  EXPECT_NE(declined.err.find(std::string("\n  -> ") + c.answer + "\n"), std::string::npos) << declined.err;
  const std::string command = args[0] == "params" ? args[0] + " " + args[1] : args[0];
  EXPECT_NE(declined.err.find("kestrava-cli " + command + ": not confirmed; nothing was done (--yes"), std::string::npos)
      << declined.err;
  EXPECT_EQ(declined.out, "");
  if (c.command != kNoSingleRequest) {
    EXPECT_EQ(WorkFrom(from), 0u);
  }

  from = device.Requests().size();
  args.push_back("--yes");
  const ChildRun confirmed = Cli(args);
  EXPECT_EQ(confirmed.status, 0) << confirmed.err;
  EXPECT_NE(confirmed.err.find(c.question), std::string::npos) << confirmed.err;
  EXPECT_EQ(confirmed.err.find("not confirmed"), std::string::npos) << confirmed.err;
  EXPECT_NE(confirmed.out, "");
  if (c.command != kNoSingleRequest) {
    EXPECT_GT(WorkFrom(from), 0u);
  }
}

void NoOutputConnected(sim::SimSystem& system) {
  for (ModuleId module : {1, 2}) ASSERT_EQ(system.SetOutput({0, ToBusAddress(module)}, false), "");
}
// The input voltage at 45.0 V: a low stop level raised above it may switch the outputs off.
void InputAt45Volts(sim::SimSystem& system) {
  for (ModuleId module : {1, 2}) ASSERT_EQ(system.SetReading({0, ToBusAddress(module)}, "input-voltage", 450), "");
}
void ModuleTwoInItsLoader(sim::SimSystem& system) { ASSERT_EQ(system.PutInLoader({0, ToBusAddress(2)}), ""); }

const uint8_t kModule1 = ToBusAddress(1);
const uint8_t kModule2 = ToBusAddress(2);
const uint8_t kWhole = ToBusAddress(kSystemModule);
const uint8_t kBypass = ToBusAddress(kBypassModule);
const uint8_t kUpdateAddress = ToBusAddress(kUpdateModule);
constexpr char kBypassQuestion[] = "Система не отвечает: параметры системы будут переданы через обводную цепь.\nПродолжить?";
constexpr char kWarning[] = "Последующие изменения могут вызвать выключение выходного напряжения";

INSTANTIATE_TEST_SUITE_P(
    Commands, CliUnconfirmedTest,
    testing::Values(
        UnconfirmedCase{"OutputDisconnect", {"output", "disconnect", "--module", "2"},
                        "Вы действительно хотите отключить выход  инвертора?", "Отмена", kModule2, 0x54},
        UnconfirmedCase{"OutputDisconnectAll", {"output", "disconnect", "--all"},
                        "Вы действительно хотите отключить выходы всех инверторов?", "Отмена", kWhole, 0x71},
        // Connecting one inverter is asked only while no output is connected.
        UnconfirmedCase{"OutputConnectTheFirst", {"output", "connect", "--module", "1"},
                        "Вы действительно хотите  подключить выход  инвертора?", "Отмена", kModule1, 0x53, false,
                        NoOutputConnected},
        // Asked before the port is opened.
        UnconfirmedCase{"Update", {"update", "--module", "24", KESTRAVA_DEMO_UPDATE_FILE},
                        "Вы уверены, что хотите продолжить обновление ПО?", "Отмена", kUpdateAddress, 0x0C, false,
                        ModuleTwoInItsLoader},
        // The window read the bypass silently at link-up, so no request tells the read.
        UnconfirmedCase{"ParamsReadThroughTheBypass", {"params", "read", "--set", "system"}, kBypassQuestion, "Отмена",
                        kBypass, kNoSingleRequest, true},
        UnconfirmedCase{"ParamsDefaultsThroughTheBypass", {"params", "defaults", "--set", "system"}, kBypassQuestion,
                        "Отмена", kBypass, 0x6C, true},
        UnconfirmedCase{"ParamsSetThroughTheBypass", {"params", "set", "--set", "system", "SystemID=7"},
                        kBypassQuestion, "Отмена", kBypass, 0x40, true},
        UnconfirmedCase{"ParamsSetWarned", {"params", "set", "--set", "inverter", "InputLowStopLevel=46.0"}, kWarning,
                        "Нет", kWhole, 0x40, false, InputAt45Volts},
        UnconfirmedCase{"ParamsWriteWarned", {"params", "write", "--set", "inverter"}, kWarning, "Нет", kWhole, 0x40,
                        false, InputAt45Volts, {"InputLowStopLevel", "\"46.0\""}}),
    [](const testing::TestParamInfo<UnconfirmedCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace kestrava::test
