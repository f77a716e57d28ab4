// kestrava-cli params run as a process against kestrava-sim run as a process: what it
// prints, the files it saves and loads, and its exit statuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/Cp1251.h"
#include "support/ChildProcess.h"
#include "support/SimProcessFixture.h"

namespace kestrava {
namespace {

using test::ChildRun;

class ParamsCommandTest : public test::SimProcessFixture {
 protected:
  // The tests compare literal values such as 40.0 and 253 with what this simulator reports, so a
  // change of these arguments can change the expected texts.
  ParamsCommandTest()
      : SimProcessFixture({KESTRAVA_SIM_PATH, "--modules", "2", "--no-drift", "--event-interval", "0", "--seed", "7"}) {}
  void SetUp() override {
    // A fatal failure in the base SetUp only returns from that function; the macro makes this one
    // return as well, before the folder is created.
    ASSERT_NO_FATAL_FAILURE(SimProcessFixture::SetUp());
    char pattern[] = "/tmp/kestrava-cli-params-XXXXXX";
    folder = mkdtemp(pattern);
  }
  // Runs even when SetUp stopped early. The folder name is then empty, and rm -f with an empty
  // name removes nothing.
  void TearDown() override {
    SimProcessFixture::TearDown();
    std::system(("rm -rf '" + folder + "'").c_str());
  }
  // Takes the list by value because it puts the program and "params" in front: {"read", "--help"}
  // runs as the program with params read --help. An empty list runs params alone.
  ChildRun Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {KESTRAVA_CLI_PATH, "params"});
    return test::RunToEnd(args);
  }
  std::string Path(const std::string& name) const { return folder + "/" + name; }
  // The file "Сохранить как" saves after a read of `set`, with `line` (keyword and
  // value text) put in place of that keyword's line; saved at `name`.
  std::string SavedFileWith(const std::string& set, const std::string& name, const std::string& keyword,
                            const std::string& valueText) {
    const ChildRun read = Cli({"read", "--port", port, "--set", set, "--out", Path(name)});
    // EXPECT and not ASSERT, since a function that returns a value cannot use the fatal macros.
    EXPECT_EQ(read.status, 0) << read.err;
    std::ifstream in(Path(name), std::ios::binary);
    std::string file = FromCp1251(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    // The line end before the keyword and the space after it make sure that a whole keyword at the
    // start of a line is found, not part of a longer one.
    const size_t at = file.find("\r\n" + keyword + " ");
    EXPECT_NE(at, std::string::npos) << file;
    const size_t end = file.find("\r\n", at + 2);
    // Replaces from the keyword's first letter up to its CR LF, which stays. The padding shrinks
    // to one space, which the loader accepts.
    file.replace(at + 2, end - at - 2, keyword + " " + valueText);
    std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << ToCp1251(file);
    return Path(name);
  }

  std::string folder;
};

TEST_F(ParamsCommandTest, ReadPrintsOneLinePerParameterAndSavesTheFile) {
  const ChildRun run = Cli({"read", "--port", port, "--set", "inverter", "--out", Path("read.ipr")});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines;
  for (size_t at = 0; at < run.out.size();) {
    const size_t end = run.out.find('\n', at);
    lines.push_back(run.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 23u) << run.out;
  EXPECT_EQ(lines[0], "InputLowStopLevel\t40.0\t38.0 ... 48.0В");
  EXPECT_EQ(lines[3], "InputLowStartDelay\t30\tИстина\t1 ... 600с / Ложь или Истина");
  // A value with no number keeps its empty field, so the later columns do not move.
  EXPECT_EQ(lines[19], "FanLowSpeedTempLevel\t\tИстина\t-272 ... 70 °C / Ложь или Истина");
  EXPECT_EQ(lines[22], "BitField1\tИстина\tЛожь или Истина");

  std::ifstream in(Path("read.ipr"), std::ios::binary);
  const std::string file = FromCp1251(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  EXPECT_EQ(file.rfind("* файл параметров Kestrava 2.6 (Параметры инвертора) *\r\n\r\n\"\"\r\n\r\n", 0), 0u) << file;
  // The file holds the state as a digit, and the printed word does not map to one digit: Истина
  // goes with 0 here and with 1 for FanLowSpeedTempLevel.
  EXPECT_NE(file.find("\r\nInputLowStartDelay                      0, \"30\"\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\r\nFanLowSpeedTempLevel                    1, \"\"\r\n"), std::string::npos) << file;
}

TEST_F(ParamsCommandTest, DefaultsInJsonMarkWhatDiffersFromTheCurrentValues) {
  // The objects are matched as text, so key order and spacing count. In the last check raw 373 is
  // 100 °C, an offset of 273; raw 1 is then -272, the lowest number, and raw 0 is left for the
  // special value.
  const ChildRun run = Cli({"defaults", "--port", port, "--set", "bypass", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("{\"target\": \"Обводная цепь\", \"status\": \"Modified\", \"parameters\": [", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("{\"keyword\": \"MainsVoltReactDelay\", \"text\": \"2000\", \"allowed\": \"0 ... 10000мс\", "
                         "\"mark\": \"changed\", \"known\": true, \"held\": false, \"raw\": 2000, \"value\": 2000, "
                         "\"rawMin\": 0, \"rawMax\": 10000, \"min\": 0, \"max\": 10000, \"unit\": \"мс\", \"decimals\": 0}"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("{\"keyword\": \"InverterMaxRMS\", \"text\": \"253\", \"allowed\": \"235 ... 260В\", \"mark\": "
                         "\"none\", \"known\": true, \"held\": false, \"raw\": 253, \"value\": 253, \"rawMin\": 235, "
                         "\"rawMax\": 260, \"min\": 235, \"max\": 260, \"unit\": \"В\", \"decimals\": 0}"),
            std::string::npos);
  // A switched parameter's special value at the end of its limits is no number.
  EXPECT_NE(run.out.find("\"rawMin\": 0, \"rawMax\": 373, \"min\": -272, \"max\": 100, \"unit\": \"°C\", "
                         "\"decimals\": 0, \"switch\": 0}"),
            std::string::npos);
}

// The system window's read is one request; the command ends only when the other
// windows' reads at link-up are over too, so closing the link interrupts none of them.
TEST_F(ParamsCommandTest, SystemReadEndsWithoutLosingTheOtherWindowsReads) {
  const ChildRun run = Cli({"read", "--port", port, "--set", "system"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The whole output is compared, so anything printed besides this line would fail the test.
  EXPECT_EQ(run.out, "SystemID\t1\t1 ... 250\n");
  EXPECT_EQ(run.err.find("Соединение потеряно"), std::string::npos) << run.err;
}

TEST_F(ParamsCommandTest, WriteSetsWhatTheFileChanges) {
  // Starts from the values just read, so the file differs from the simulator in at most this one
  // parameter.
  const std::string file = SavedFileWith("bypass", "set.bpr", "InverterVoltReactDelay", "\"30\"");
  const ChildRun run = Cli({"write", "--port", port, "--set", "bypass", file});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Параметр успешно изменен\n");
  // A separate process reads the value back, so it comes from the simulator and not from anything
  // the writing command remembered.
  const ChildRun read = Cli({"read", "--port", port, "--set", "bypass"});
  EXPECT_NE(read.out.find("InverterVoltReactDelay\t30\t"), std::string::npos) << read.out;

  // Once more: nothing to send.
  const ChildRun again = Cli({"write", "--port", port, "--set", "bypass", file});
  // Having nothing to send counts as success.
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "Не требуется установка параметров\n");
}

TEST_F(ParamsCommandTest, WriteOfAFileThatDoesNotLoadSendsNothing) {
  std::ofstream(Path("bad.ipr"), std::ios::binary)
      << ToCp1251("* файл параметров Kestrava 2.6 (Параметры инвертора) *\r\n\r\n\"\"\r\n\r\nOutputVoltage \"231\"\r\nFoo 1\r\n");
  const ChildRun run = Cli({"write", "--port", port, "--set", "inverter", Path("bad.ipr")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Ошибка входного файла в строке6.\nНеизвестный параметр Foo."), std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "");
  const ChildRun read = Cli({"read", "--port", port, "--set", "inverter"});
  EXPECT_NE(read.out.find("OutputVoltage\t230\t"), std::string::npos) << read.out;
}

TEST_F(ParamsCommandTest, WriteRefusedBySystemEndsWithOne) {
  const std::string file = SavedFileWith("bypass", "set.bpr", "InverterMaxRMS", "\"255\"");
  Control({"refuseparams bypass on"});
  const ChildRun refused = Cli({"write", "--port", port, "--set", "bypass", file});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Система не приняла значение параметра InverterMaxRMS"), std::string::npos)
      << refused.err;
  // The refusal is switched off first, so that the second failure can only come from the password.
  // The same file still has something to send, because the first write was not accepted.
  Control({"refuseparams bypass off", "password secret"});
  const ChildRun password = Cli({"write", "--port", port, "--set", "bypass", file});
  EXPECT_EQ(password.status, 1);
  EXPECT_NE(password.err.find("control password"), std::string::npos) << password.err;
}

TEST_F(ParamsCommandTest, BadArgumentsAndAMissingPort) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Status 2 stands for arguments that are wrong in themselves, 1 for a well-formed command whose
  // port does not exist, and 0 for help. The system set has no parameter file, so both --out and
  // write are refused for it.
  const std::vector<Case> cases = {
      {{"read", "--port", "/dev/null"}, 2},
      {{"read", "--port", "/dev/null", "--set", "mains"}, 2},
      {{"read", "--port", "/dev/null", "--set", "system", "--out", "x"}, 2},
      {{"write", "--port", "/dev/null", "--set", "inverter"}, 2},
      {{"write", "--port", "/dev/null", "--set", "system", "x.ipr"}, 2},
      {{"read", "--set", "inverter"}, 2},
      {{"read", "--set", "inverter", "--port", "/dev/null", "--bogus"}, 2},
      {{}, 2},
      {{"read", "--help"}, 0},
      {{"write", "--help"}, 0},
      {{"read", "--port", folder + "/no-such-port", "--set", "inverter"}, 1},
  };
  for (const Case& c : cases) {
    const ChildRun run = Cli(c.args);
    std::string line;
    // Joins the arguments only to name the failing row; EXPECT lets the remaining rows run.
    for (const std::string& arg : c.args) line += arg + " ";
    EXPECT_EQ(run.status, c.status) << line << "\n" << run.err;
  }
}

}  // namespace
}  // namespace kestrava
