// The driver's settings: the command line, the [UPSNAME] section of ups.conf, and the
// messages for what is wrong.

#include "nut/NutDriverOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nut/UpsConf.h"

namespace kestrava {
namespace {

// Each line of [main] is written differently: a quoted value with a blank and a trailing comment,
// "=" with no blanks or a blank on one side only, escaped quotes, and a key with no value. The
// setting before the first section and the section [other] are there to show that neither mixes
// with [main].
const char kUpsConf[] =
    "# global settings come first\n"
    "maxretry = 3\n"
    "[other]\n"
    "  driver = usbhid-ups\n"
    "  port = auto\n"
    "[main]\n"
    "  driver = kestrava-nut\n"
    "  port = \"/dev/serial/by-id/usb-FTDI port\"  # the system's port\n"
    "  baud=9600\n"
    "  timeout =1500\n"
    "  phase= 2\n"
    "  desc = \"Server room \\\"A\\\"\"\n"
    "  nolock\n";

TEST(UpsConfTest, FindsOneSectionByParseconfRules) {
  const auto main = FindUpsSection(kUpsConf, "main");
  // The result is dereferenced below, so a missing section has to end the test here.
  ASSERT_TRUE(main);
  EXPECT_EQ(main->at("port"), "/dev/serial/by-id/usb-FTDI port");
  EXPECT_EQ(main->at("baud"), "9600");
  EXPECT_EQ(main->at("timeout"), "1500");
  EXPECT_EQ(main->at("phase"), "2");
  EXPECT_EQ(main->at("desc"), "Server room \"A\"");
  // A key without "=" is present with an empty value; at() would throw if it had been dropped.
  EXPECT_EQ(main->at("nolock"), "");
  // Settings above the first section are not merged into a named one.
  EXPECT_EQ(main->count("maxretry"), 0u);
  EXPECT_EQ(FindUpsSection(kUpsConf, "other")->at("port"), "auto");
  EXPECT_FALSE(FindUpsSection(kUpsConf, "missing"));
  // A section name has to match in full; the beginning of "main" is not enough.
  EXPECT_FALSE(FindUpsSection(kUpsConf, "mai"));
}

// Everything one call of the parser hands back, plus a trace of its file access. An empty error
// means the arguments were accepted.
struct Parsed {
  std::string error;
  NutDriverSettings settings;
  NutDriverRequest request = NutDriverRequest::Run;
  std::vector<std::string> read;  // the files asked for
};

// Runs the parser on `args` with `conf` standing in for the content of whatever file it asks for;
// a null `conf` makes every read fail, as for an unreadable file. No real file is opened by the
// reader.
Parsed Parse(std::vector<std::string> args, const char* conf = kUpsConf) {
  Parsed p;
  // The program name takes the place of argv[0]. It goes in before the pointers are collected,
  // since inserting later could move the strings and leave argv dangling.
  args.insert(args.begin(), "kestrava-nut");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  // Records each path before answering, so a failed read is traced too. It holds `p` by reference,
  // which lasts because the parser is called within this function.
  const FileReader reader = [&p, conf](const std::string& path) -> std::optional<std::string> {
    p.read.push_back(path);
    if (conf == nullptr) return std::nullopt;
    return std::string(conf);
  };
  p.error = ParseNutDriverOptions(static_cast<int>(argv.size()), argv.data(), "/etc/test-nut", reader, p.settings,
                                  p.request);
  return p;
}

TEST(NutDriverOptionsTest, TakesTheSectionOfUpsConfAndLetsTheCommandLineWin) {
  Parsed p = Parse({"-a", "main", "-D", "-D"});
  ASSERT_EQ(p.error, "");
  // Comparing the whole list shows that ups.conf is read exactly once, from the configuration
  // folder passed in.
  EXPECT_EQ(p.read, std::vector<std::string>{"/etc/test-nut/ups.conf"});
  EXPECT_EQ(p.settings.upsName, "main");
  EXPECT_EQ(p.settings.port, "/dev/serial/by-id/usb-FTDI port");
  EXPECT_EQ(p.settings.baud, 9600);
  EXPECT_EQ(p.settings.timeoutMs, 1500);
  EXPECT_EQ(p.settings.phase, 2);
  EXPECT_TRUE(p.settings.foreground);
  // Each -D adds one to the debug level, and giving it also keeps the driver in the foreground.
  EXPECT_EQ(p.settings.debug, 2);

  p = Parse({"-a", "main", "--port", "/dev/ttyS1", "--baud", "19200", "-u", "nut"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.settings.port, "/dev/ttyS1");
  EXPECT_EQ(p.settings.baud, 19200);
  // Only the keys named on the command line are replaced: port and baud change, while the timeout
  // still comes from the section.
  EXPECT_EQ(p.settings.timeoutMs, 1500);
  EXPECT_FALSE(p.settings.foreground);
  EXPECT_EQ(p.settings.user, "nut");
}

TEST(NutDriverOptionsTest, TakesNutsCommonKeysAndDashXAsUpsConfWould) {
  const char conf[] =
      "[main]\n  driver = kestrava-nut\n  port = /dev/ttyS0\n  desc = \"Room A\"\n  sdorder = 2\n"
      "  pollinterval = 2\n  user = ups\n  override.battery.voltage.low = 42.0\n  default.device.mfr = Ours\n";
  // The three -x pairs cover a key the section also sets (port), one it lacks (phase) and a
  // prefixed one (override.).
  Parsed p = Parse({"-a", "main", "-x", "port=/dev/ttyS3", "-x", "phase=1", "-x", "override.battery.voltage.low=43.5"},
                   conf);
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.settings.port, "/dev/ttyS3");
  EXPECT_EQ(p.settings.phase, 1);
  EXPECT_EQ(p.settings.user, "ups");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Keys the driver accepts but has no setting of its own for are collected here in key order, not
  // file order: pollinterval comes before sdorder although the file has them the other way round.
  // port, phase and user are absent because they have their own fields.
  EXPECT_EQ(p.settings.otherKeys, (Pairs{{"desc", "Room A"}, {"driver", "kestrava-nut"}, {"pollinterval", "2"},
                                         {"sdorder", "2"}}));
  // The "override." prefix is stripped, and the -x value takes the place of the section's 42.0
  // instead of adding a second pair.
  EXPECT_EQ(p.settings.overrides, (Pairs{{"battery.voltage.low", "43.5"}}));
  EXPECT_EQ(p.settings.defaults, (Pairs{{"device.mfr", "Ours"}}));
  // -u on the command line wins over user in ups.conf.
  p = Parse({"-a", "main", "-u", "nut"}, conf);
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.settings.user, "nut");
}

TEST(NutDriverOptionsTest, RunsWithoutUpsConf) {
  // With --ups the settings come from the command line alone. The null content would make a read
  // fail, and the empty list below shows none was tried. The timeout of 500 is the lowest value
  // accepted.
  const Parsed p =
      Parse({"--ups", "lab", "--port", "COM2", "--foreground", "--timeout", "500", "--phase", "0"}, nullptr);
  ASSERT_EQ(p.error, "");
  EXPECT_TRUE(p.read.empty());
  EXPECT_EQ(p.settings.upsName, "lab");
  EXPECT_EQ(p.settings.port, "COM2");
  // Zero stands for a baud rate that was not given.
  EXPECT_EQ(p.settings.baud, 0);
  EXPECT_EQ(p.settings.timeoutMs, 500);
  EXPECT_TRUE(p.settings.foreground);
  // --foreground does not raise the debug level, unlike -D.
  EXPECT_EQ(p.settings.debug, 0);
}

TEST(NutDriverOptionsTest, RefusesWhatIsWrongWithAClearMessage) {
  // In each row a null conf means that ups.conf cannot be read, and a null message means that the
  // arguments must be accepted. Messages about a value begin with its source: the file and
  // section, the option, or -x with the key. The timeouts 499 and 5001 lie just outside the range
  // 500 to 5000. The row with baud 9601 also lacks a port, so it fixes the order too: the bad
  // value is reported first.
  const struct {
    std::vector<std::string> args;
    const char* conf;
    const char* message;
  } cases[] = {
      {{}, kUpsConf, "-a UPSNAME or --ups UPSNAME is required (see --help)"},
      {{"--ups", "lab"}, kUpsConf, "--port NAME is required with --ups"},
      {{"-a", "main", "--ups", "lab"}, kUpsConf, "give either -a UPSNAME or --ups UPSNAME, not both"},
      {{"-a", "../etc", "--port", "x"}, kUpsConf, "'../etc' is not a UPS name (1 .. 64 of A-Z a-z 0-9 . _ -)"},
      {{"--ups", "a/b", "--port", "x"}, kUpsConf, "'a/b' is not a UPS name (1 .. 64 of A-Z a-z 0-9 . _ -)"},
      {{"-a", "main"}, nullptr, "cannot read /etc/test-nut/ups.conf"},
      {{"-a", "nosuch"}, kUpsConf, "/etc/test-nut/ups.conf has no section [nosuch]"},
      {{"-a", "main"}, "[main]\nbaud = 9601\n",
       "/etc/test-nut/ups.conf [main]: baud must be 1200, 2400, 4800, 9600 or 19200, not '9601'"},
      {{"-a", "main"}, "[main]\nport = x\ntimeout = 499\n",
       "/etc/test-nut/ups.conf [main]: timeout must be a number of milliseconds from 500 to 5000, not '499'"},
      {{"-a", "main"}, "[main]\nport = x\n", nullptr},
      {{"-a", "main"}, "[main]\ndriver = kestrava-nut\n", "ups.conf [main] names no port"},
      {{"--ups", "u", "--port", "x", "--timeout", "5001"}, kUpsConf,
       "--timeout: timeout must be a number of milliseconds from 500 to 5000, not '5001'"},
      {{"--ups", "u", "--port", "x", "--phase", "4"}, kUpsConf, "--phase: phase must be 0, 1, 2 or 3, not '4'"},
      {{"--ups", "u", "--port"}, kUpsConf, "--port needs a value"},
      {{"--ups", "u", "--port", "x", "-y"}, kUpsConf, "unknown option '-y' (see --help)"},
      {{"--ups", "u", "--port", "x", "-x", "y"}, kUpsConf,
       "Error: 'y' is not a valid variable name for this driver.\n\n"
       "Look in the man page or call this driver with -h for a list of valid variable names and flags."},
      {{"-a", "main"}, "[main]\nport = x\nvendorid = 0463\n",
       "Error: 'vendorid' is not a valid variable name for this driver.\n\n"
       "Look in the man page or call this driver with -h for a list of valid variable names and flags."},
      {{"-a", "main", "-x", "baud=9601"}, kUpsConf,
       "-x baud: baud must be 1200, 2400, 4800, 9600 or 19200, not '9601'"},
      {{"--ups", "u", "--port", "x", "-x"}, kUpsConf, "-x needs KEY=VALUE"},
      {{"--ups", "u", "--port", "x", "-x", "=1"}, kUpsConf, "-x needs KEY=VALUE, not '=1'"},
      {{"-a", "main", "-k"}, kUpsConf, "-k: this driver only reads the system's state and never switches it off"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.args, c.conf);
    // The null message becomes an empty string, because a std::string must not be compared with a
    // null pointer. The printed arguments tell which row failed.
    EXPECT_EQ(p.error, c.message != nullptr ? c.message : "") << ::testing::PrintToString(c.args);
  }
  // Neither call names a UPS, so these requests are recognised even without the otherwise required
  // -a or --ups.
  EXPECT_EQ(Parse({"--help"}).request, NutDriverRequest::Help);
  EXPECT_EQ(Parse({"-V"}).request, NutDriverRequest::Version);
}

}  // namespace
}  // namespace kestrava
