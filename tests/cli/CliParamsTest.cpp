// kestrava-cli params run as a process against the simulator's power system behind a
// scripted device on a pty that keeps every request: what diff, set and write --dry-run
// print, which set frames they send (byte for byte) or do not send, and what is
// refused before the port is opened.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "access/PackPassword.h"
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

// Runs the command line tool as a child process and judges it from outside, by exit status,
// standard output, standard error and the bytes that reached a simulated device. The fixture joins
// these ends: requests arrive at the pty, the device's callback passes the intact ones to the
// simulated system, and the replies go back to the child. Parameter files are built as UTF-8 text,
// written in code page 1251 to a temporary folder and named in the arguments. Tests that speak to
// the port more than once note the length of the device's request list before a run, so that only
// later requests are judged.
constexpr uint8_t kInverterSet = 0x40;
constexpr uint8_t kBypassSet = 0x41;
constexpr uint8_t kBypassRead = 0x3D;

// The expected texts hold exact values such as 40.0В, so the simulator must start alike on every
// run: the seed is fixed, and drift and the event interval are off. `parameterEnd` keeps its
// default of -1 except where a test wants modules with fewer parameters.
sim::SimOptions TwoModules(int parameterEnd = -1) {
  sim::SimOptions options;
  options.modules = 2;
  options.drift = false;
  options.eventIntervalMs = 0;
  options.logEntries = 5;
  options.seed = 7;
  options.parameterEnd = parameterEnd;
  return options;
}

// The command is the fifth byte of a frame, after sync, length, destination and source, so the
// size is tested before the index is used.
bool IsSet(const Bytes& request) { return request.size() > 4 && (request[4] == kInverterSet || request[4] == kBypassSet); }

// A parameter file line as the program writes it.
std::string FileLine(const std::string& keyword, const std::string& text) {
  // The keyword is padded to 39 characters and one more space follows, so "OutputVoltage" (13
  // characters) gets 27 spaces before its value. The max keeps a longer keyword whole, as resize
  // would otherwise cut it.
  std::string line = keyword;
  line.resize(std::max<size_t>(line.size(), 39), ' ');
  return line + " " + text + "\r\n";
}

using Lines = std::vector<std::pair<std::string, std::string>>;  // keyword, value text

std::string FileText(const std::string& title, const Lines& lines) {
  std::string text = "* файл параметров Kestrava 2.6 (" + title + ") *\r\n\r\n\"\"\r\n\r\n";
  for (const auto& [keyword, value] : lines) text += FileLine(keyword, value);
  return text;
}

// `lines` with the value texts of `changes` put in place (an empty text removes the
// line; a keyword not there is added).
Lines With(Lines lines, const Lines& changes) {
  // `lines` is a copy, so the constant lists that tests share stay as they are. A replaced value
  // keeps its place in the file, while a new keyword goes to the end.
  for (const auto& change : changes) {
    auto at = std::find_if(lines.begin(), lines.end(), [&](const auto& line) { return line.first == change.first; });
    if (at == lines.end()) {
      lines.push_back(change);
    } else if (change.second.empty()) {
      // The iterator is dead after this, which does no harm because the next change searches from
      // the beginning again.
      lines.erase(at);
    } else {
      at->second = change.second;
    }
  }
  return lines;
}

// Each test gets its own system, device and folder, so a password or a parameter set in one test
// can't show in another.
class ParamsCliTest : public testing::Test {
 protected:
  explicit ParamsCliTest(const sim::SimOptions& options = TwoModules()) : system(options, clock) {
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/kestrava-cli-params-XXXXXX";
    folder = mkdtemp(pattern);
  }
  // The std:: is needed: inside the class plain `system` names the simulator member. The folder
  // goes with all files in it, also after a failed test.
  ~ParamsCliTest() override { std::system(("rm -rf '" + folder + "'").c_str()); }

  ChildRun Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {KESTRAVA_CLI_PATH, "params"});
    return RunToEnd(args);
  }
  // `verb` at the device's port with `args`.
  ChildRun AtPort(const std::string& verb, std::vector<std::string> args) {
    // Everything is inserted at the front, so the command line reads "params VERB --port NAME
    // --timeout 500" and then the caller's arguments in their own order.
    args.insert(args.begin(), {verb, "--port", device.PortName(), "--timeout", "500"});
    return Cli(args);
  }
  // The requests that reached the device from the `from`th on.
  std::vector<Bytes> RequestsFrom(size_t from) const {
    // One copy is taken and both iterators come from it, so a request that arrives meanwhile can't
    // disturb the range.
    const std::vector<Bytes> all = device.Requests();
    // The min turns a `from` beyond the end into an empty result instead of an iterator outside
    // the vector.
    return std::vector<Bytes>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  }
  // Whole frames are returned in the order of arrival, so a test can compare both their bytes and
  // their sequence.
  std::vector<Bytes> SetsFrom(size_t from) const {
    std::vector<Bytes> sets;
    for (const Bytes& request : RequestsFrom(from))
      if (IsSet(request)) sets.push_back(request);
    return sets;
  }

  std::string Path(const std::string& name) const { return folder + "/" + name; }
  std::string Write(const std::string& name, const std::string& utf8) const {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is handed to a child. Binary mode leaves the \r\n as written, and trunc lets
    // a test write the same name again for its next case.
    std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << ToCp1251(utf8);
    return Path(name);
  }
  std::string Read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The module's own file, as "Сохранить как" saves it after a read.
  Lines SavedLines(const std::string& set) {
    const ChildRun read = AtPort("read", {"--set", set, "--out", Path("saved")});
    // EXPECT and not ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_EQ(read.status, 0) << read.err;
    const std::string file = FromCp1251(Read(Path("saved")));
    Lines lines;
    // The inner find ends at the empty line after the header, the outer one at the empty line
    // after the comment, and 4 skips that \r\n\r\n. The loop thus starts at the first parameter,
    // and it relies on each line ending in \r\n.
    for (size_t at = file.find("\r\n\r\n", file.find("\r\n\r\n") + 4) + 4; at < file.size();) {
      const size_t end = file.find("\r\n", at);
      const std::string line = file.substr(at, end - at);
      const size_t space = line.find(' ');
      // The keyword ends at the first space and the value starts at the next character that is no
      // space. Spaces inside a value stay, so `0, "30"` comes back whole and can go through
      // FileText again.
      lines.emplace_back(line.substr(0, space), line.substr(line.find_first_not_of(' ', space)));
      at = end + 2;
    }
    return lines;
  }

  // The order of these members matters: the system is built on the clock, and the device's
  // callback uses the system. Destruction runs in reverse, so the device goes before what its
  // callback needs.
  sim::SimSteadyClock clock;
  sim::SimSystem system;
  // Answers as the simulator's server does and keeps every request.
  ScriptedDevice device{[this](const Bytes& request) {
    std::vector<sim::SimFrame> replies;
    DeviceAnswer answer;
    // A request that is damaged or that the system doesn't handle leaves the answer empty, so the
    // child gets no reply to it.
    if (FrameIntact(request.data(), request.size()) && system.Handle(request.data(), request.size(), replies))
      for (sim::SimFrame& reply : replies) answer.push_back({0, std::move(reply)});
    return answer;
  }};
  std::string folder;
};

// Three forms of value are covered: a quoted number, a bare number, and a switch state followed by
// a number. With state 0 the number counts; with state 1 the parameter stands at its special value
// and the number may be empty.
const Lines kInverterLines = {
    {"InputLowStopLevel", "\"40.0\""},       {"InputLowStartDelay", "0, \"30\""},
    {"OutputVoltage", "\"230\""},            {"OverloadRestartAttempts", "0, \"5\""},
    {"OverTempRestartAttempts", "1, \"\""},  {"BitField1", "1"},
};
const Lines kBypassLines = {{"DefaultSupply", "1"}, {"InverterMaxRMS", "\"253\""}};

// Values are compared as the window would send them, not as texts.
TEST_F(ParamsCliTest, DiffOfTwoFiles) {
  // The first file is the same in each case. Status 0 means no difference and 3 means at least
  // one; each difference is a line of keyword, first value and second value, parted by TABs.
  struct Case {
    const char* name;
    Lines changes;  // of the second file
    int status;
    std::string out;
  };
  const std::string bit = "Разрешение сигнализации замыкания на землю = ";
  // In the second case "40" equals "40.0", and the 7 after switch state 1 has no effect. A text
  // that is no number, such as 23O with a letter O, counts as a difference and is printed as it
  // stands, in its quotes.
  const std::vector<Case> cases = {
      {"equal", {}, 0, ""},
      {"the same values in other words",
       {{"InputLowStopLevel", "\"40\""}, {"OverTempRestartAttempts", "1, \"7\""}, {"OutputVoltage", " \"230.0\""}},
       0,
       ""},
      {"one value", {{"InputLowStopLevel", "\"42.0\""}}, 3, "InputLowStopLevel\t40.0В\t42.0В\n"},
      {"switch state", {{"OverloadRestartAttempts", "1, \"5\""}}, 3, "OverloadRestartAttempts\t5\tНе ограничено = Истина\n"},
      {"bit field", {{"BitField1", "0"}}, 3, "BitField1\t" + bit + "Истина\t" + bit + "Ложь\n"},
      {"a missing line", {{"OutputVoltage", ""}}, 3, "OutputVoltage\t230В\t-\n"},
      {"no number", {{"OutputVoltage", "\"23O\""}}, 3, "OutputVoltage\t230В\t\"23O\"\n"},
      {"two lines, in catalogue order",
       {{"OutputVoltage", "\"231\""}, {"InputLowStartDelay", "1, \"\""}},
       3,
       "InputLowStartDelay\t30с\tРазрешение перезапуска = Ложь\nOutputVoltage\t230В\t231В\n"},
  };
  const std::string a = Write("a.ipr", FileText("Параметры инвертора", kInverterLines));
  for (const Case& c : cases) {
    // The same name is written over for each case, since a child has ended before the next file is
    // made.
    const std::string b = Write("b.ipr", FileText("Параметры инвертора", With(kInverterLines, c.changes)));
    const ChildRun run = Cli({"diff", a, b});
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
    EXPECT_EQ(run.out, c.out) << c.name;
  }

  // A bypass pair is told by its header; a file of the other window does not load.
  const std::string x = Write("x.bpr", FileText("Параметры обводной цепи", kBypassLines));
  const std::string y = Write("y.bpr", FileText("Параметры обводной цепи", With(kBypassLines, {{"DefaultSupply", "0"}})));
  const ChildRun bypass = Cli({"diff", x, y});
  EXPECT_EQ(bypass.status, 3) << bypass.err;
  EXPECT_EQ(bypass.out, "DefaultSupply\tИнверторы\tСеть\n");
  struct Refused {
    std::vector<std::string> args;
    std::string message;
  };
  // Without --set the first file's header picks the parameter set, so `a` with `x` fails on the
  // header of `x`, and the message for the file that can't be opened already carries the bypass
  // title. With --set bypass the option rules and the inverter file is refused. One run with a
  // single file must give both the reason and the usage, hence its two rows.
  const std::vector<Refused> refused = {
      {{"diff", a, x}, "Ошибка входного файла в строке 1"},
      {{"diff", x, Path("none.bpr")}, "params diff: " + Path("none.bpr") + ": Параметры обводной цепи: Невозможно открыть файл"},
      {{"diff", Write("bad.ipr", FileText("Параметры инвертора", {{"Foo", "1"}})), a},
       "Ошибка входного файла в строке5.\nНеизвестный параметр Foo."},
      {{"diff", "--set", "bypass", a, a}, "Ошибка входного файла в строке 1"},
      {{"diff", a}, "two files"},
      {{"diff", a}, "usage: kestrava-cli params diff FILE FILE | params diff --port NAME"},
  };
  for (const Refused& r : refused) {
    const ChildRun run = Cli(r.args);
    EXPECT_EQ(run.status, 2) << r.args.back();
    EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // Comparing two files, or refusing to, needs no port at all.
  EXPECT_TRUE(device.Requests().empty());
}

// Older firmware: the modules end their parameters before BitField1.
class OlderFirmwareTest : public ParamsCliTest {
 protected:
  // An end of 22 still leaves FanHighSpeedTempLevel, index 20 in the set frames below, which the
  // JSON test reads from these modules.
  OlderFirmwareTest() : ParamsCliTest(TwoModules(22)) {}
};

TEST_F(OlderFirmwareTest, DiffAgainstTheModuleSaysWhatASetWouldDo) {
  // The module's own values are the base, so the first diff must be empty and each line of the
  // second comes from a change made here.
  const Lines saved = SavedLines("inverter");
  const std::string same = Write("same.ipr", FileText("Параметры инвертора", saved));
  // Taken after SavedLines, whose read also sent requests. Both diff runs below are judged from
  // this one mark.
  size_t from = device.Requests().size();
  const ChildRun equal = AtPort("diff", {"--set", "inverter", same});
  EXPECT_EQ(equal.status, 0) << equal.err;
  EXPECT_EQ(equal.out, "");

  // The changes are chosen to give each verdict: a value that can be set, one held by another
  // parameter's switch, one outside the limits, a line left out, and a parameter the module
  // doesn't have.
  const std::string changed = Write("changed.ipr", FileText("Параметры инвертора",
                                                            With(saved, {{"InputLowStopLevel", "\"42.0\""},
                                                                         {"InputLowStartDelay", "1, \"\""},
                                                                         {"InputLowStartLevel", "\"45.0\""},
                                                                         {"OutputVoltage", "\"250\""},
                                                                         {"OverloadShutdownDelay", ""},
                                                                         {"BitField1", "1"}})));
  const ChildRun run = AtPort("diff", {"--set", "inverter", changed});
  EXPECT_EQ(run.status, 3) << run.err;
  // Against a module a fourth column gives the verdict. InputLowStartLevel is held although 45.0
  // is a valid number, because the same file puts InputLowStartDelay at its special value.
  EXPECT_EQ(run.out,
            "InputLowStopLevel\t40.0В\t42.0В\tto be set\n"
            "InputLowStartLevel\t44.0В\t45.0В\theld\n"
            "InputLowStartDelay\t30с\tРазрешение перезапуска = Ложь\tto be set\n"
            "OutputVoltage\t230В\t250В\toutside the limits 200 ... 240В\n"
            "OverloadShutdownDelay\t10с\t-\tno valid value\n"
            "BitField1\t-\tРазрешение сигнализации замыкания на землю = Истина\tunknown to the module\n");
  // The load's own warning names what the module lacks.
  EXPECT_NE(run.err.find("Внимание:Следующие параметры были проигнорированы"), std::string::npos) << run.err;
  // The two checks belong together: without the second, a diff that never spoke to the module
  // would pass the first.
  EXPECT_TRUE(SetsFrom(from).empty());
  EXPECT_FALSE(RequestsFrom(from).empty());
}

TEST_F(OlderFirmwareTest, ReadJsonCarriesTheNumbersAndOutSavesTheComment) {
  const ChildRun run = AtPort("read", {"--set", "inverter", "--json", "--out", Path("c.ipr"), "--comment",
                                       "щит \"3\"\tзал"});
  // ASSERT, because the parser below throws on text that is no JSON.
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json document = nlohmann::json::parse(run.out);
  // Returns a copy of the entry. A keyword that isn't listed fails the test by name and gives a
  // null value.
  auto parameter = [&](const std::string& keyword) {
    for (const nlohmann::json& p : document["parameters"])
      if (p["keyword"] == keyword) return p;
    ADD_FAILURE() << keyword;
    return nlohmann::json();
  };
  const nlohmann::json level = parameter("InputLowStopLevel");
  // Raw numbers are what the module holds; here one decimal makes 400 into 40.0 and the lower
  // limit 380 into 38.0.
  EXPECT_EQ(level["raw"], 400);
  EXPECT_EQ(level["value"], 40.0);
  EXPECT_EQ(level["rawMin"], 380);
  EXPECT_EQ(level["min"], 38.0);
  EXPECT_EQ(level["max"], 48.0);
  EXPECT_EQ(level["unit"], "В");
  EXPECT_EQ(level["decimals"], 1);
  EXPECT_EQ(level["known"], true);
  EXPECT_EQ(level["held"], false);
  // The switch key is there only for parameters that have a special value, so its absence tells a
  // plain number from a switch in state 0.
  EXPECT_FALSE(level.contains("switch"));

  const nlohmann::json attempts = parameter("OverTempRestartAttempts");  // "Не ограничено"
  // 255 is the wire value of the special state and not a count, so the numeric value must be null.
  EXPECT_EQ(attempts["raw"], 255);
  EXPECT_TRUE(attempts["value"].is_null());
  EXPECT_EQ(attempts["switch"], 1);
  const nlohmann::json restart = parameter("OverloadRestartAttempts");
  EXPECT_EQ(restart["switch"], 0);
  // The type is checked on its own, since the JSON library compares 5 and 5.0 as equal.
  EXPECT_TRUE(restart["value"].is_number_integer());
  EXPECT_EQ(restart["value"], 5);
  const nlohmann::json fan = parameter("FanHighSpeedTempLevel");  // kelvin on the wire
  EXPECT_EQ(fan["value"], 50);
  // 323 - 273 = 50.
  EXPECT_EQ(fan["raw"], 323);
  EXPECT_EQ(fan["unit"], "°C");
  const nlohmann::json fanLow = parameter("FanLowSpeedTempLevel");  // "Всегда включены": raw 0 is the switch's
  EXPECT_EQ(fanLow["switch"], 1);
  EXPECT_TRUE(fanLow["value"].is_null());
  EXPECT_EQ(fanLow["rawMin"], 0);
  // Raw 0 would be -273, but it belongs to the switch, so the lowest real temperature is raw 1: 1
  // - 273 = -272.
  EXPECT_EQ(fanLow["min"], -272);
  const nlohmann::json bits = parameter("BitField1");
  // A parameter the module lacks is still listed, marked as not known and without a raw value.
  EXPECT_EQ(bits["known"], false);
  EXPECT_TRUE(bits["raw"].is_null());

  // The comment in the saved file's bytes, its quote and TAB left out as the window does.
  const std::string file = Read(Path("c.ipr"));
  // Position 0 means that the file starts with this text. The comparison is made in code page
  // 1251, the bytes the file really holds.
  EXPECT_EQ(file.find(ToCp1251("* файл параметров Kestrava 2.6 (Параметры инвертора) *\r\n\r\n\"щит 3зал\"\r\n\r\n")), 0u)
      << FromCp1251(file);
}

TEST_F(ParamsCliTest, DryRunReadsAndLoadsButSendsNoSet) {
  const Lines saved = SavedLines("bypass");
  // Only one value differs from the module's, so the dry run has one line to print and the real
  // write one frame to send.
  const std::string file =
      Write("set.bpr", FileText("Параметры обводной цепи", With(saved, {{"InverterVoltReactDelay", "\"30\""}})));
  size_t from = device.Requests().size();
  const ChildRun dry = AtPort("write", {"--set", "bypass", file, "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "InverterVoltReactDelay\t20мс\t30мс\n");
  const std::vector<Bytes> requests = RequestsFrom(from);
  // Shows that the dry run did read the module, so that the missing set frames aren't due to a run
  // that never got that far.
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const Bytes& r) { return r[4] == kBypassRead; }));
  EXPECT_TRUE(SetsFrom(from).empty());

  // Without --dry-run the same file sends the one frame.
  from = device.Requests().size();
  const ChildRun write = AtPort("write", {"--set", "bypass", file});
  EXPECT_EQ(write.status, 0) << write.err;
  // The file holds the other bypass parameters too; those equal to the module's values cause no
  // frame.
  EXPECT_EQ(SetsFrom(from).size(), 1u);

  // A value outside the limits stops it as it stops the set.
  const std::string outside =
      Write("outside.bpr", FileText("Параметры обводной цепи", With(saved, {{"InverterMaxRMS", "\"999\""}})));
  // The mark is taken again because the write just before did send a set.
  from = device.Requests().size();
  const ChildRun refused = AtPort("write", {"--set", "bypass", outside, "--dry-run"});
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_NE(refused.err.find("вне допустимого диапазона"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(SetsFrom(from).empty());
}

// The inverter window's warning of changes that may switch outputs off is shown, not
// asked, and the set is not sent.
TEST_F(ParamsCliTest, DryRunShowsTheInverterWarningWithoutAsking) {
  // Both modules get the reading before the run. On the tenths scale of the raw levels 450 is
  // 45.0, between the old stop level of 40.0 and the new one of 46.0.
  for (ModuleId module : {1, 2}) ASSERT_EQ(system.SetReading({0, ToBusAddress(module)}, "input-voltage", 450), "");
  const Lines saved = SavedLines("inverter");
  const std::string file =
      Write("raised.ipr", FileText("Параметры инвертора", With(saved, {{"InputLowStopLevel", "\"46.0\""}})));
  const size_t from = device.Requests().size();
  const ChildRun dry = AtPort("write", {"--set", "inverter", file, "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "InputLowStopLevel\t40.0В\t46.0В\n");
  // The warning goes to standard error, so standard output holds only the list of changes.
  EXPECT_NE(dry.err.find("Последующие изменения могут вызвать выключение"), std::string::npos) << dry.err;
  EXPECT_NE(dry.err.find("Изменение InputLowStopLevel из 40.0В в 46.0В."), std::string::npos) << dry.err;
  EXPECT_EQ(dry.err.find("Продолжить?"), std::string::npos) << dry.err;
  EXPECT_TRUE(SetsFrom(from).empty());
}

TEST_F(ParamsCliTest, SetSendsTheFrameOfTheWindowWithThePassword) {
  ASSERT_EQ(system.SetPassword("Secret_7"), "");
  const std::string passwordFile = Path("password");
  // The file ends in a line break that isn't part of the password: the frames below must carry the
  // block packed from the bare word.
  std::ofstream(passwordFile) << "Secret_7\n";
  chmod(passwordFile.c_str(), 0600);
  uint8_t block[8] = {};
  ASSERT_TRUE(PackPassword("Secret_7", block));

  // What differs between the expected set frames; the password block and the sender's address are
  // the same in each.
  struct Frame {
    uint8_t destination;
    uint8_t command;
    uint8_t index;
    uint16_t value;
  };
  struct Case {
    const char* set;
    std::vector<std::string> assignments;
    std::vector<Frame> frames;  // in catalogue order
  };
  // The inverter and system windows set through the whole system, the bypass window
  // at the bypass.
  const uint8_t bypass = ToBusAddress(kBypassModule);
  const uint8_t whole = ToBusAddress(kSystemModule);
  // The expected values are wire values: 42.5 goes out as 425, the special state as 255, and 55 °C
  // as 55 + 273 = 328. The inverter assignments are given with the fan first, but the frames must
  // come by rising index 0, 11, 16, 20.
  const std::vector<Case> cases = {
      {"bypass", {"InverterVoltReactDelay=30"}, {{bypass, kBypassSet, 5, 30}}},
      {"inverter",
       {"FanHighSpeedTempLevel=55", "InputLowStopLevel=42.5", "OverloadRestartAttempts=1,\"\"",
        "OverTempRestartAttempts=3"},
       {{whole, kInverterSet, 0, 425},
        {whole, kInverterSet, 11, 255},
        {whole, kInverterSet, 16, 3},
        {whole, kInverterSet, 20, 328}}},
      {"system", {"SystemID=7"}, {{whole, kInverterSet, 23, 7}}},
  };
  for (const Case& c : cases) {
    const size_t from = device.Requests().size();
    std::vector<std::string> args = {"--set", c.set, "--password-file", passwordFile};
    args.insert(args.end(), c.assignments.begin(), c.assignments.end());
    const ChildRun run = AtPort("set", args);
    EXPECT_EQ(run.status, 0) << c.set << "\n" << run.err;
    // The success message is singular for one frame and plural for more.
    EXPECT_EQ(run.out, c.frames.size() == 1 ? "Параметр успешно изменен\n" : "Параметры успешно изменены\n") << c.set;
    std::vector<Bytes> expected;
    // The data are the 8 bytes of the password block, the index, and the value with its high byte
    // first: 425 is 0x01A9 and goes out as 01 A9.
    for (const Frame& f : c.frames)
      expected.push_back(MakeFrame(f.destination, kPcAddress, f.command,
                                   {block[0], block[1], block[2], block[3], block[4], block[5], block[6], block[7],
                                    f.index, static_cast<uint8_t>(f.value >> 8), static_cast<uint8_t>(f.value)}));
    EXPECT_EQ(SetsFrom(from), expected) << c.set;
  }
  // Reading back shows that the system took the value, not only that the right frame was sent. The
  // last column holds the limits.
  const ChildRun read = AtPort("read", {"--set", "system"});
  EXPECT_EQ(read.out, "SystemID\t7\t1 ... 250\n") << read.err;
}

TEST_F(ParamsCliTest, SetRefusesWhatTheWindowWouldNotSend) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    bool connects;  // the limits and the switches are the module's
  };
  // The rows with false can be decided from the arguments alone: keywords are matched with their
  // case, 4O ends in a letter, and SystemID belongs to another set. 49.0 is above the maximum of
  // 48.0, which only the module can tell. In the last row one held parameter stops the whole set,
  // its valid neighbour included.
  const std::vector<Case> cases = {
      {{"--set", "inverter", "Foo=1"}, "the window has no parameter Foo", false},
      {{"--set", "inverter", "SystemID=7"}, "the window has no parameter SystemID", false},
      {{"--set", "inverter", "inputlowstoplevel=42.0"}, "the window has no parameter inputlowstoplevel", false},
      {{"--set", "inverter", "InputLowStopLevel"}, "is not KEY=VALUE", false},
      {{"--set", "inverter", "InputLowStopLevel=4O"}, "'4O' is no value", false},
      {{"--set", "inverter", "OverloadRestartAttempts=0,\"\""}, "is no value", false},
      {{"--set", "inverter", "InputLowStopLevel=41", "InputLowStopLevel=42"}, "given twice", false},
      {{"--set", "inverter", "InputLowStopLevel=49.0"}, "вне допустимого диапазона", true},
      {{"--set", "inverter", "InputLowStartDelay=1,\"\"", "InputLowStartLevel=45.0"},
       "InputLowStartLevel is held at the module's value while InputLowStartDelay stands for its special value",
       true},
  };
  for (const Case& c : cases) {
    const size_t from = device.Requests().size();
    const ChildRun run = AtPort("set", c.args);
    EXPECT_EQ(run.status, 2) << c.args.back() << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // Checks both directions: a bad argument must cause no traffic, and a refusal that needs the
    // module's values must have read them.
    EXPECT_EQ(RequestsFrom(from).empty(), !c.connects) << c.args.back();
    EXPECT_TRUE(SetsFrom(from).empty()) << c.args.back();
  }
}

// A wrong path or file is reported at once, before the port is opened.
TEST_F(ParamsCliTest, WriteChecksTheFileBeforeItConnects) {
  const std::string bypassFile = Write("b.bpr", FileText("Параметры обводной цепи", kBypassLines));
  const std::string noBreak = Write("n.ipr", FileText("Параметры инвертора", kInverterLines) + "OutputVoltage \"231\"");
  struct Case {
    std::string file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {Path("none.ipr"), "params write: " + Path("none.ipr") + ": Параметры инвертора: Невозможно открыть файл"},
      {folder, "params write: " + folder + ": Параметры инвертора: Невозможно открыть файл"},
      {bypassFile, "Ошибка входного файла в строке 1"},
      {noBreak, "Ошибка входного файла в строке 11"},
  };
  for (const Case& c : cases) {
    const ChildRun run = AtPort("write", {"--set", "inverter", c.file});
    EXPECT_EQ(run.status, 2) << c.file;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // These runs did name a working port, so the empty list shows that the file was checked first.
  EXPECT_TRUE(device.Requests().empty());
  const ChildRun help = Cli({"write", "--help"});
  EXPECT_NE(help.out.find("\n  FILE  "), std::string::npos) << help.out;
  // The help must offer just the two sets that write takes; the system set isn't among them.
  EXPECT_NE(help.out.find("--set inverter|bypass "), std::string::npos) << help.out;
  const ChildRun comment = AtPort("write", {"--set", "inverter", bypassFile, "--comment", "x"});
  EXPECT_EQ(comment.status, 2);
}

}  // namespace
}  // namespace kestrava::test
