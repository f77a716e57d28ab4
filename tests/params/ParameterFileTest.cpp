// Saving and loading parameter files through the bars, without a link: the bytes
// written, every error with its line, the size limit, the warning list, and that
// neither a failed load nor a failed save changes anything.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BarControls.h"
#include "app/Cp1251.h"
#include "monitor/FakePrompt.h"
#include "startup/SupervisorCore.h"

namespace kestrava {
namespace {

using test::BoxOf;
using test::EditOf;
using test::Type;

// Binary mode keeps CR LF pairs and code page 1251 bytes as they are on disk. A path that cannot
// be opened gives an empty string, not an error.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the string by its length, so a NUL inside it reaches the file too, which one case of the
// error table needs. The stream closes on return, so a load that follows sees all the bytes.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Gives each test its own folder, prompt and core. No link is ever opened, so the bars hold only
// what a test types, marks or loads.
class ParameterFileTest : public testing::Test {
 protected:
  ParameterFileTest() : core(prompt) {
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/kestrava-params-XXXXXX";
    folder = mkdtemp(pattern);
  }
  ~ParameterFileTest() override { std::system(("rm -rf '" + folder + "'").c_str()); }

  std::string Path(const std::string& name) const { return folder + "/" + name; }
  // What every control of the bar shows, slot by slot.
  static std::vector<std::string> Shown(const CParameterBar& bar) {
    // Builds one string per slot, in catalogue order, so that two bars or two moments can be
    // compared as vectors. A slot 0 with the single edit "40" gives "0:[40]"; a button in check
    // state 1 adds "(1)". Entries that are not valid numbers are compared as well, because the
    // text is taken and not the value.
    std::vector<std::string> shown;
    bar.Catalogue().ForEach([&](int i, CParameterValue& value) {
      std::string text = std::to_string(i) + ":";
      for (CMarkedControl* control : value.Controls()) {
        if (auto* edit = dynamic_cast<CMarkedEdit*>(control)) text += "[" + edit->Text() + "]";
        if (auto* button = dynamic_cast<CMarkedButton*>(control)) text += "(" + std::to_string(button->CheckState()) + ")";
      }
      shown.push_back(text);
    });
    return shown;
  }
  // The state whose file is tests/params/data/inverter-known.ipr.
  void EnterKnownState() {
    CInverterParameterBar& bar = core.InverterBar();
    Type(EditOf(bar, 0), "40");
    BoxOf(bar, 3).OnClicked();   // unknown -> 0: an ordinary delay (ticked, polarity 0)
    Type(EditOf(bar, 3), "30");
    BoxOf(bar, 11).OnClicked();  // 0: a number of attempts
    Type(EditOf(bar, 11), "5");
    Type(EditOf(bar, 15), "85.2");
    BoxOf(bar, 16).OnClicked();
    BoxOf(bar, 16).OnClicked();  // 1: unlimited
    BoxOf(bar, 22).OnClicked();
    BoxOf(bar, 22).OnClicked();
    // The quotes inside the comment matter: a comment stands between quotes in the file, and
    // SavedFileLoadsBackIntoEveryControl expects this one to come back without its inner pair.
    bar.SetCommentText("Щит 3, ввод \"А\"");
  }

  // Declared before the core because the core receives it in its constructor; members are
  // destroyed in reverse order, so the prompt also outlives the core.
  test::FakePrompt prompt;
  SupervisorCore core;
  std::string folder;
};

TEST_F(ParameterFileTest, SavedBytesOfAKnownStateMatchTheHandWrittenFile) {
  EnterKnownState();
  ASSERT_TRUE(core.InverterBar().SaveParameterFile(Path("known.ipr")));
  EXPECT_TRUE(prompt.shown.empty());
  // Comparing whole files checks the title, line ends, padding, order and encoding together. Any
  // change of the format, even of one space, needs the data file changed with it.
  EXPECT_EQ(ReadBytes(Path("known.ipr")), ReadBytes(KESTRAVA_PARAMS_DATA "/inverter-known.ipr"));
  EXPECT_EQ(core.InverterBar().Caption(), "Параметры инвертора - known.ipr");
  // No temporary file is left beside it.
  EXPECT_EQ(std::system(("test $(ls -A '" + folder + "' | wc -l) -eq 1").c_str()), 0);
}

TEST_F(ParameterFileTest, SavedFileLoadsBackIntoEveryControl) {
  EnterKnownState();
  Type(EditOf(core.InverterBar(), 9), "50.1");
  ASSERT_TRUE(core.InverterBar().SaveParameterFile(Path("back.ipr")));
  const std::vector<std::string> saved = Shown(core.InverterBar());

  // A second core has none of the typed values, so equal controls can only come from the file.
  // Both cores share one prompt, and a message from either would show up in it.
  SupervisorCore other(prompt);
  ASSERT_TRUE(other.InverterBar().LoadParameterFile(Path("back.ipr")));
  EXPECT_TRUE(prompt.shown.empty());
  EXPECT_EQ(Shown(other.InverterBar()), saved);
  // Differs from the text that was entered: the quotes around А are gone after the trip through
  // the file.
  EXPECT_EQ(other.InverterBar().CommentText(), "Щит 3, ввод А");
  EXPECT_EQ(other.InverterBar().Caption(), "Параметры инвертора - back.ipr");
  EXPECT_EQ(other.InverterBar().LastPath(), Path("back.ipr"));

  // The bypass window: its radio pair and switched slots make the trip too.
  CBypassParameterBar& bypass = core.BypassBar();
  // Picks the second button of the pair in slot 0, so that the file has to carry a choice made in
  // this test.
  test::RadioOf(bypass, 0).Button(1).OnClicked();
  BoxOf(bypass, 12).OnClicked();
  Type(EditOf(bypass, 12), "80");
  Type(EditOf(bypass, 7), "47.5");
  ASSERT_TRUE(bypass.SaveParameterFile(Path("back.bpr")));
  ASSERT_TRUE(other.BypassBar().LoadParameterFile(Path("back.bpr")));
  EXPECT_EQ(Shown(other.BypassBar()), Shown(bypass));
  EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(ParameterFileTest, EveryErrorNamesItsLineAndChangesNothing) {
  const std::string header = "* файл параметров Kestrava 2.6 (Параметры инвертора) *\r\n\r\n\"\"\r\n\r\n";
  struct Case {
    std::string file;  // UTF-8, converted to code page 1251
    std::string message;
  };
  const std::vector<Case> cases = {
      {"* файл параметров Kestrava 2.6 (Параметры обводной цепи) *\r\n\r\n\"\"\r\n\r\n", "Ошибка входного файла в строке 1"},
      {"* файл параметров Kestrava 2.6 (Параметры инвертора) * \r\n\r\n\"\"\r\n", "Ошибка входного файла в строке 1"},
      {"* файл параметров Kestrava 2.6 (Параметры инвертора) *", "Ошибка входного файла в строке 1"},
      {"* файл параметров Kestrava 2.6 (Параметры инвертора) *\r\n\r\nкомментарий\r\n", "Ошибка входного файла в строке 3"},
      {"* файл параметров Kestrava 2.6 (Параметры инвертора) *\r\n\r\n\"a\" b\r\n", "Ошибка входного файла в строке 3"},
      {"* файл параметров Kestrava 2.6 (Параметры инвертора) *\r\n\r\n\"open\r\n", "Ошибка входного файла в строке 3"},
      {header + "InputLowStopLevel \"40.0\"", "Ошибка входного файла в строке 5"},
      {header + "InputLowStopLevel\r\n", "Ошибка входного файла в строке 5"},
      {header + "InputLowStopLevel \"40.0\"\r\n\r\n\r\n   InputLowStopDelay 5\r\n", "Ошибка входного файла в строке 8"},
      {header + "InputLowStopLevel \"40.0\"\r\nInputLowStopLevel \"41.0\"\r\n", "Ошибка входного файла в строке 6"},
      {header + "OverloadRestartAttempts 1\r\n", "Ошибка входного файла в строке 5"},
      {header + "InputLowStopLevel \"4\t0\"\r\n", "Ошибка входного файла в строке 5"},
      {header + "InputLowStopLevel \"40.0\"\r\nFoo 1\r\n", "Ошибка входного файла в строке6.\r\nНеизвестный параметр Foo."},
      {header + "inputLowStopLevel \"40.0\"\r\n", "Ошибка входного файла в строке5.\r\nНеизвестный параметр inputLowStopLevel."},
      {header + "SystemID \"1\"\r\n", "Ошибка входного файла в строке5.\r\nНеизвестный параметр SystemID."},
      {header + "InputLowStopLevel \"40.0\"\r\n" + std::string(1, '\0') + "OutputVoltage \"230\"\r\n",
       "Ошибка входного файла в строке 6"},
  };
  CInverterParameterBar& bar = core.InverterBar();
  // Gives the bar a value and a comment that none of the cases contains, so that a partly applied
  // file would be noticed.
  Type(EditOf(bar, 0), "39.5");
  bar.SetCommentText("before");
  const std::vector<std::string> before = Shown(bar);
  for (const Case& c : cases) {
    // Emptied for each case, so a size of 1 below means exactly one message for this file.
    prompt.shown.clear();
    WriteBytes(Path("bad.ipr"), ToCp1251(c.file));
    EXPECT_FALSE(bar.LoadParameterFile(Path("bad.ipr")));
    ASSERT_EQ(prompt.shown.size(), 1u) << c.file;
    EXPECT_EQ(prompt.shown[0].text, c.message) << c.file;
    EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Error);
    EXPECT_EQ(prompt.shown[0].caption, "Параметры инвертора");
    EXPECT_EQ(Shown(bar), before) << c.file;
    EXPECT_EQ(bar.CommentText(), "before");
  }
  EXPECT_TRUE(EditOf(bar, 0).Enabled());  // released again
}

// A TAB around a quoted number is white space the edit reads past, and the save leaves it
// out; a TAB between the number's characters would be saved as another number.
TEST_F(ParameterFileTest, TabsAroundANumberLoadAndATabInsideOneIsRefused) {
  const std::string header = "* файл параметров Kestrava 2.6 (Параметры инвертора) *\r\n\r\n\"\"\r\n\r\n";
  struct Case {
    std::string quoted;
    bool loads;
  };
  // What decides is where the TAB stands, not how many there are: the last case has allowed ones
  // at both ends and is refused for the one between 2 and 30. Spaces next to an inner TAB do not
  // make it acceptable.
  const Case cases[] = {
      {"\"230\t\"", true},   {"\"\t230\"", true},     {"\" \t230\t \"", true}, {"\"\t\"", true},
      {"\"4\t0\"", false},   {"\"4 \t 0\"", false},   {"\"\t2\t30\t\"", false},
  };
  CInverterParameterBar& bar = core.InverterBar();
  for (const Case& c : cases) {
    prompt.shown.clear();
    WriteBytes(Path("tabs.ipr"), ToCp1251(header + "OutputVoltage " + c.quoted + "\r\n"));
    EXPECT_EQ(bar.LoadParameterFile(Path("tabs.ipr")), c.loads) << c.quoted;
    if (!c.loads) {
      ASSERT_EQ(prompt.shown.size(), 1u) << c.quoted;
      EXPECT_EQ(prompt.shown[0].text, "Ошибка входного файла в строке 5") << c.quoted;
      // A refused file leaves slot 8 as the previous case set it, so there is nothing of this case
      // to check further.
      continue;
    }
    EXPECT_TRUE(prompt.shown.empty()) << c.quoted;
    if (c.quoted == "\"\t\"") continue;  // only white space: an empty entry, as an empty edit
    EXPECT_TRUE(bar.Catalogue().Slot(8)->EntryValid()) << c.quoted;
    EXPECT_EQ(bar.Catalogue().Slot(8)->Entry(), 230) << c.quoted;
    ASSERT_TRUE(bar.SaveParameterFile(Path("saved.ipr")));
    // The save pads the keyword with spaces up to the value and puts the closing quote right after
    // the last digit, whatever white space the loaded text had.
    EXPECT_NE(ReadBytes(Path("saved.ipr")).find("OutputVoltage                           \"230\"\r\n"), std::string::npos);
  }

  // A text that is no number loads as an invalid entry; its edit shows it as the save
  // writes it, without the TAB, so that loading the save shows the same.
  WriteBytes(Path("tabs.ipr"), ToCp1251(header + "OutputVoltage \"23O\t\"\r\n"));
  ASSERT_TRUE(bar.LoadParameterFile(Path("tabs.ipr")));
  // The last character is the letter O and not a zero, which is what makes the text an invalid
  // number.
  EXPECT_EQ(EditOf(bar, 8).Text(), "23O");
  ASSERT_TRUE(bar.SaveParameterFile(Path("saved.ipr")));
  EXPECT_NE(ReadBytes(Path("saved.ipr")).find("OutputVoltage                           \"23O\"\r\n"), std::string::npos);
}

TEST_F(ParameterFileTest, AcceptedFileSetsEveryKnownControlAndEmptiesTheRest) {
  CInverterParameterBar& bar = core.InverterBar();
  // Filled beforehand so that the emptying of a slot the file does not name can be seen.
  Type(EditOf(bar, 8), "230");
  // Shows how loose the layout may be: an extra empty line before the comment, spaces after it, an
  // indented keyword, a TAB before the value, and empty fields after the state of BitField1, which
  // still loads as 1.
  const std::string file =
      "* файл параметров Kestrava 2.6 (Параметры инвертора) *\r\n\r\n\r\n\"x\"   \r\n"
      "\r\n   InputLowStopLevel \t  \"letters\"\r\n\r\n\r\nBitField1 1, ,\r\n";
  WriteBytes(Path("ok.ipr"), ToCp1251(file));
  ASSERT_TRUE(bar.LoadParameterFile(Path("ok.ipr")));
  EXPECT_TRUE(prompt.shown.empty());
  EXPECT_EQ(EditOf(bar, 0).Text(), "letters");  // not a number: loaded, the entry invalid
  EXPECT_FALSE(bar.Catalogue().Slot(0)->EntryValid());
  EXPECT_EQ(EditOf(bar, 8).Text(), "");         // not in the file: emptied
  EXPECT_EQ(BoxOf(bar, 22).CheckState(), 1);
  EXPECT_EQ(bar.CommentText(), "x");
}

TEST_F(ParameterFileTest, ParametersTheModuleLacksAreIgnoredWithAWarning) {
  CInverterParameterBar& bar = core.InverterBar();
  bar.Catalogue().Slot(12)->MarkUnknown();  // as a read that ended with 0x3F at 12 leaves them
  bar.Catalogue().Slot(13)->MarkUnknown();
  const std::string file =
      "* файл параметров Kestrava 2.6 (Параметры инвертора) *\r\n\r\n\"\"\r\n\r\n"
      "OverloadRestartDelay \"20\"\r\nOverloadForgetDelay \"60\"\r\nOutputVoltage \"230\"\r\n";
  WriteBytes(Path("older.ipr"), ToCp1251(file));
  // The load succeeds in spite of the warning. Both ignored keywords come in a single message, in
  // file order, and OutputVoltage after them is still applied.
  ASSERT_TRUE(bar.LoadParameterFile(Path("older.ipr")));
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].text,
            "Внимание:Следующие параметры были проигнорированы\r\nпри чтении файла поскольку они неизвестны "
            "дистанционной системе.\r\n\r\nOverloadRestartDelay\r\nOverloadForgetDelay\r\n");
  EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Exclamation);
  EXPECT_EQ(EditOf(bar, 8).Text(), "230");
  EXPECT_EQ(EditOf(bar, 12).Text(), "");
  // An unknown slot is left out of a saved file.
  ASSERT_TRUE(bar.SaveParameterFile(Path("saved.ipr")));
  EXPECT_EQ(ReadBytes(Path("saved.ipr")).find("OverloadRestartDelay"), std::string::npos);
}

TEST_F(ParameterFileTest, SizeLimitAndUnreadableFiles) {
  // Converted first, because the padding below is computed from the size in bytes: a Cyrillic
  // letter takes one byte in code page 1251 and two in UTF-8.
  const std::string valid = ToCp1251("* файл параметров Kestrava 2.6 (Параметры инвертора) *\r\n\r\n\"\"\r\n\r\nOutputVoltage \"230\"\r\n");
  // Pads with line feeds to exactly 1000000 bytes, the largest size that loads; the next file has
  // one byte more and is refused. The padding also shows that empty lines at the end do no harm.
  WriteBytes(Path("limit.ipr"), valid + std::string(1000000 - valid.size(), '\n'));
  EXPECT_TRUE(core.InverterBar().LoadParameterFile(Path("limit.ipr")));
  EXPECT_TRUE(prompt.shown.empty());
  WriteBytes(Path("over.ipr"), valid + std::string(1000001 - valid.size(), '\n'));
  EXPECT_FALSE(core.InverterBar().LoadParameterFile(Path("over.ipr")));
  EXPECT_FALSE(core.InverterBar().LoadParameterFile(Path("missing.ipr")));
  EXPECT_FALSE(core.InverterBar().LoadParameterFile(folder));
  // Nothing ever opens the pipe for writing. An ordinary blocking open for reading would wait for
  // a writer forever, so the load has to return by itself with an error.
  ASSERT_EQ(mkfifo(Path("pipe.ipr").c_str(), 0600), 0);
  EXPECT_FALSE(core.InverterBar().LoadParameterFile(Path("pipe.ipr")));
  std::vector<std::string> texts;
  for (const auto& shown : prompt.shown) texts.push_back(shown.text);
  // Same order as the calls: the file that is too long, the missing one, the folder, the pipe. The
  // first and the last count as read errors, the middle two as files that cannot be opened.
  EXPECT_EQ(texts, (std::vector<std::string>{"Ошибка чтения файла", "Невозможно открыть файл", "Невозможно открыть файл",
                                             "Ошибка чтения файла"}));
}

TEST_F(ParameterFileTest, FailedSaveLeavesThePreviousFile) {
  EnterKnownState();
  const std::string previous = "the previous file\r\n";
  WriteBytes(Path("keep.ipr"), previous);
  // Files may grow to 100 bytes only: the save's writes fail past them.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit goes down. The hard limit stays, since a process without privileges could
  // not raise it again afterwards.
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept in a variable so that the old limit is back before any check runs; the
  // limit holds for the whole process, including files that other code writes.
  const bool written = core.InverterBar().SaveParameterFile(Path("keep.ipr"));
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_FALSE(written);
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].text, "Ошибка записи файла");
  EXPECT_EQ(ReadBytes(Path("keep.ipr")), previous);
  EXPECT_EQ(std::system(("test $(ls -A '" + folder + "' | wc -l) -eq 1").c_str()), 0);
  // A failed save does not put the file's name into the caption.
  EXPECT_EQ(core.InverterBar().Caption(), "Параметры инвертора  - Не инициализировано");

  // A folder that does not exist: the file cannot be created.
  EXPECT_FALSE(core.InverterBar().SaveParameterFile(folder + "/none/x.ipr"));
  // The prompt is not cleared in this part of the test, so the newest message is the last one.
  EXPECT_EQ(prompt.shown.back().text, "Невозможно открыть файл");
  // A folder of that name is no file to replace.
  ASSERT_EQ(mkdir(Path("dir.ipr").c_str(), 0755), 0);
  EXPECT_FALSE(core.InverterBar().SaveParameterFile(Path("dir.ipr")));
  EXPECT_EQ(prompt.shown.back().text, "Невозможно открыть файл");
  // A read-only file stays as it is (the superuser may write any file).
  if (geteuid() != 0) {
    WriteBytes(Path("locked.ipr"), previous);
    // The folder itself stays writable, so replacing the file by a rename would be possible. The
    // save therefore has to respect the mode of the file and not just that of the folder.
    ASSERT_EQ(chmod(Path("locked.ipr").c_str(), 0444), 0);
    EXPECT_FALSE(core.InverterBar().SaveParameterFile(Path("locked.ipr")));
    EXPECT_EQ(prompt.shown.back().text, "Невозможно открыть файл");
    EXPECT_EQ(ReadBytes(Path("locked.ipr")), previous);
  }
}

TEST_F(ParameterFileTest, SaveThroughASymbolicLinkReplacesTheFileItNames) {
  EnterKnownState();
  WriteBytes(Path("site.ipr"), "the previous file\r\n");
  // The link's target is relative, and it is resolved from the folder of the link, not from the
  // current directory of the test.
  ASSERT_EQ(symlink("site.ipr", Path("current.ipr").c_str()), 0);
  EXPECT_TRUE(core.InverterBar().SaveParameterFile(Path("current.ipr")));
  EXPECT_TRUE(prompt.shown.empty());
  struct stat link {};
  // lstat describes the link itself, where stat would follow it. A save that renamed a new file
  // over current.ipr would leave a regular file here.
  ASSERT_EQ(lstat(Path("current.ipr").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(ReadBytes(Path("site.ipr")), ReadBytes(KESTRAVA_PARAMS_DATA "/inverter-known.ipr"));
  // The caption shows the name the user chose, not that of the file behind the link.
  EXPECT_EQ(core.InverterBar().Caption(), "Параметры инвертора - current.ipr");
}

TEST_F(ParameterFileTest, SystemWindowHasNoFiles) {
  // Both calls return false without a message, unlike the failures of the other bars, which are
  // each reported to the user.
  EXPECT_FALSE(core.SystemBar().SaveParameterFile(Path("x")));
  EXPECT_FALSE(core.SystemBar().LoadParameterFile(Path("x")));
  EXPECT_TRUE(prompt.shown.empty());
}

}  // namespace
}  // namespace kestrava
