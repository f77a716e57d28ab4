// The rows of a known log as kestrava-cli log prints them in CSV and JSON: two modules
// read side by side across the spring change to summer time (Central European time,
// set for the test), an event both logged at the same moment, an entry without a time
// and the lettered chain of entries older than it.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>
#include <vector>

#include "FakeDescriber.h"
#include "cli/LogRowFormat.h"
#include "eventlog/EventLogList.h"
#include "eventlog/LogRowList.h"

namespace kestrava {
namespace {

// Sets TZ for the life of the object and puts the old value back.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

class LogRowFormatTest : public testing::Test {
 protected:
  LogRowFormatTest() : readers(23), list(readers, {}) {
    // Module 1's newest entry 2026-03-29 01:00:30.5 UTC, half a minute after summer time
    // began at 01:00 UTC; the older ones before it.
    Read(1, LogTime{1774746030, 500000},
         {
             {0x43, 0x01, 0xCA, 150, 4, 1},  // 458 ticks (60.030976 s) before: ready, 4 inverters, sync setting
             {0x21, 0x08, 0x8A},             // 8 ticks (1.048576 s) before
             {0xE0},                         // the log was cleared
         });
    // Module 2 logged the same event 0.1 s after module 1, then one without a time, and
    // before that two dated entries and the marker, which form a chain.
    Read(2, LogTime{1774745970, 569024},
         {
             {0x21, 0x08, 0x8A},
             {0xC1, 0x9E},
             {0x21, 0x26, 0x98},  // 38 ticks (4.980736 s)
             {0x21, 0x0A, 0x8B},
             {0xE0},
         });
  }

  void Read(int unit, LogTime base, const std::vector<std::vector<uint8_t>>& entries) {
    ModuleLogReader& reader = readers[unit];
    reader.base = base;
    reader.cursor = base;
    reader.anchored = true;
    reader.chainOpen = false;
    for (const std::vector<uint8_t>& entry : entries) {
      std::copy(entry.begin(), entry.end(), reader.entry.begin());
      reader.entryLength = static_cast<uint8_t>(entry.size());
      list.ProcessLogEntry(unit, unit, false);
    }
  }
  std::string Printed(LogFormat format, bool numbered) const {
    std::string out = LogFormatHeader(format, numbered);
    for (int i = 0; i < list.Rows().Count(); ++i) out += FormatLogRow(format, list.Rows(), i, numbered ? i + 1 : 0);
    return out;
  }

  TimeZone zone{"CET-1CEST,M3.5.0,M10.5.0/3"};
  std::vector<ModuleLogReader> readers;
  EventLogList list;
};

TEST_F(LogRowFormatTest, CsvCarriesIsoTimesWithTheirOffsetsTheUnitsAndTheCodes) {
  EXPECT_EQ(Printed(LogFormat::Csv, false),
            "time,chain,relative,units,unit_names,code,event\n"
            ",Z,,2,Модуль 2,,Журнал очищен\n"
            ",Z +  0:00:01.3,+  0:00:01.3,2,Модуль 2,139,Неизвестно\n"
            ",Z +  0:00:06.3,+  0:00:05.0,2,Модуль 2,152,Инвертор синхронизируется\n"
            "2026-03-29T01:59:29.420+01:00,,,1,Модуль 1,,Журнал очищен\n"
            "2026-03-29T01:59:29.520+01:00,,+  0:00:00.1,2,Модуль 2,158,Провал входного напряжения\n"
            "2026-03-29T01:59:30.469+01:00,,+  0:00:00.9,1 2,\"Модуль 1, Модуль 2\",138,Сохранение настроек\n"
            "2026-03-29T03:00:30.500+02:00,,+  0:01:00.0,1,Модуль 1,150,"
            "\"Инверторная система готова к работе (инверторов: 4, установка синхронизации)\"\n");
}

TEST_F(LogRowFormatTest, JsonLinesCarryTheSameItemsAndUnderFollowTheRowNumber) {
  EXPECT_EQ(Printed(LogFormat::Json, true), R"json({"row": 1, "time": "", "chain": "Z", "relative": "", "units": [2], "unit_names": ["Модуль 2"], "code": null, "event": "Журнал очищен"}
{"row": 2, "time": "", "chain": "Z +  0:00:01.3", "relative": "+  0:00:01.3", "units": [2], "unit_names": ["Модуль 2"], "code": 139, "event": "Неизвестно"}
{"row": 3, "time": "", "chain": "Z +  0:00:06.3", "relative": "+  0:00:05.0", "units": [2], "unit_names": ["Модуль 2"], "code": 152, "event": "Инвертор синхронизируется"}
{"row": 4, "time": "2026-03-29T01:59:29.420+01:00", "chain": "", "relative": "", "units": [1], "unit_names": ["Модуль 1"], "code": null, "event": "Журнал очищен"}
{"row": 5, "time": "2026-03-29T01:59:29.520+01:00", "chain": "", "relative": "+  0:00:00.1", "units": [2], "unit_names": ["Модуль 2"], "code": 158, "event": "Провал входного напряжения"}
{"row": 6, "time": "2026-03-29T01:59:30.469+01:00", "chain": "", "relative": "+  0:00:00.9", "units": [1, 2], "unit_names": ["Модуль 1", "Модуль 2"], "code": 138, "event": "Сохранение настроек"}
{"row": 7, "time": "2026-03-29T03:00:30.500+02:00", "chain": "", "relative": "+  0:01:00.0", "units": [1], "unit_names": ["Модуль 1"], "code": 150, "event": "Инверторная система готова к работе (инверторов: 4, установка синхронизации)"}
)json");
  EXPECT_EQ(LogFormatHeader(LogFormat::Csv, true), "row,time,chain,relative,units,unit_names,code,event\n");
}

// A parameter's name and value text reach the event column; whatever control characters
// they hold are replaced before a terminal sees them (JSON escapes them instead).
TEST(LogRowFormatControlTest, ControlCharactersOfAnEventTextAreReplaced) {
  const test::FakeDescriber inverter({{5, {"Name\x1b]0;title\x07", "\tV"}}});
  std::vector<ModuleLogReader> readers(23);
  EventLogList list(readers, ParameterDescribers{&inverter, nullptr, nullptr});
  ModuleLogReader& reader = readers[3];
  reader.anchored = true;
  const uint8_t entry[] = {0x04, 168, 5, 0x00, 0x07};  // parameter 5 updated, old value 7
  std::copy(std::begin(entry), std::end(entry), reader.entry.begin());
  reader.entryLength = sizeof entry;
  list.ProcessLogEntry(3, 3, false);
  const std::string text = FormatLogRow(LogFormat::Text, list.Rows(), 0, 0);
  EXPECT_EQ(text.substr(text.rfind('\t') + 1), "Параметр обновлен (Name?]0;title?, старое значение: 7?V)\n");
  const std::string csv = FormatLogRow(LogFormat::Csv, list.Rows(), 0, 0);
  EXPECT_NE(csv.find(",\"Параметр обновлен (Name?]0;title?, старое значение: 7?V)\"\n"), std::string::npos) << csv;
  const std::string json = FormatLogRow(LogFormat::Json, list.Rows(), 0, 0);
  EXPECT_NE(json.find(R"json("event": "Параметр обновлен (Name\u001b]0;title\u0007, старое значение: 7\tV)")json"), std::string::npos)
      << json;
}

}  // namespace
}  // namespace kestrava
