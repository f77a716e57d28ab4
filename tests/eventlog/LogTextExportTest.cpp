// The event log text file, byte for byte against files written by hand, and how it is
// put in place.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/FileWriter.h"
#include "eventlog/LogRowList.h"
#include "eventlog/LogTextExport.h"

namespace kestrava {
namespace {

// Binary mode keeps the CR LF line ends as they are. A file that cannot be opened reads as an
// empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Rows with an item unless `status`; the texts as the list shows them.
void AddRow(LogRowList& rows, const std::array<std::string, 4>& cells, bool status = false) {
  // The row goes in at the end, so calls in sequence build the list from top to bottom.
  const int at = rows.Count();
  rows.Insert(at, status ? nullptr : std::make_unique<LogRow>());
  for (int c = 0; c < 4; ++c) rows.SetCell(at, c, cells[c]);
}

TEST(LogTextExportTest, SystemLogWithDatedRowsMatchesTheHandWrittenFile) {
  LogRowList rows;
  AddRow(rows, {"Z ", "-", "4", "Журнал очищен"});
  AddRow(rows, {"2026-12-18  10:00:00.0", "-", "Обводная цепь, 1-3", "Переход на сеть"});
  AddRow(rows, {"2026-12-18  10:00:05.0", "+  0:00:05.0", "2",
                "Параметр обновлен (OutputVoltage, старое значение: 230)"});
  // The status row is neither written nor measured.
  AddRow(rows, {"2026-12-18  10:01:00.4 and more", "+  0:00:55.4 and more", "Обводная цепь, 1-4 and more", ""}, true);
  // The status row's texts are longer than the others in their columns, so measuring it by mistake
  // would widen the columns and change the whole file.
  const std::string text = LogExportText("2026-12-18  10:01:00.4", {{"Модуль 1", "SN 0001"}, {"Обводная цепь", "BP-7"}}, rows);
  EXPECT_EQ(text, ReadFile(KESTRAVA_EVENTLOG_DATA "/system-log.txt"));
}

TEST(LogTextExportTest, UndatedRowsKeepTheHeadingWidths) {
  LogRowList rows;
  AddRow(rows, {"Z ", "-", "7", "Журнал очищен"});
  AddRow(rows, {"Z +  0:00:02.1", "+  0:00:02.1", "7", "Ручное выключение"});
  const std::string text = LogExportText("2026-12-18  10:01:00.4", {{"Модуль 7", ""}}, rows);
  EXPECT_EQ(text, ReadFile(KESTRAVA_EVENTLOG_DATA "/undated-log.txt"));
}

// Gives each test a new folder of its own, so that Entries() can show exactly what a write left
// behind.
class ReplaceFileTest : public testing::Test {
 protected:
  ReplaceFileTest() {
    // mkdtemp writes the final name over the X's, which is why this is an array that can be
    // changed.
    char name[] = "/tmp/kestrava-export-XXXXXX";
    folder = mkdtemp(name);
  }
  ~ReplaceFileTest() override {
    // rmdir takes only an empty folder, so the files go first. unlink does not remove folders: a
    // test that makes one removes it itself.
    for (const std::string& entry : Entries()) unlink((folder + "/" + entry).c_str());
    rmdir(folder.c_str());
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    DIR* dir = opendir(folder.c_str());
    // A folder that could not be opened gives a null entry at once and so an empty result.
    while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") out.push_back(name);
    }
    if (dir != nullptr) closedir(dir);
    return out;
  }
  std::string folder;
};

TEST_F(ReplaceFileTest, WritesAndReplacesLeavingNoTemporaryFile) {
  const std::string path = folder + "/log.txt";
  ASSERT_EQ(FileWriter(path).Replace(std::string("first\r\n")), FileWriteResult::Written);
  ASSERT_EQ(FileWriter(path).Replace(std::string("second\0\xC0\r\n", 10)), FileWriteResult::Written);
  EXPECT_EQ(ReadFile(path), std::string("second\0\xC0\r\n", 10));
  EXPECT_EQ(Entries(), std::vector<std::string>{"log.txt"});
}

TEST_F(ReplaceFileTest, AFileThatCannotBeMadeLeavesEverythingAsItWas) {
  EXPECT_EQ(FileWriter(folder + "/missing/log.txt").Replace("x"), FileWriteResult::OpenFailed);
  // A folder in the way of the file.
  ASSERT_EQ(mkdir((folder + "/log.txt").c_str(), 0700), 0);
  EXPECT_EQ(FileWriter(folder + "/log.txt").Replace("x"), FileWriteResult::OpenFailed);
  EXPECT_EQ(Entries(), std::vector<std::string>{"log.txt"});
  rmdir((folder + "/log.txt").c_str());
}

}  // namespace
}  // namespace kestrava
