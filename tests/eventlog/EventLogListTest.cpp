// Dating, describing and placing log entries: hand-made entry streams of one or more
// units fed to the event list as the log window's readers cut them out of the replies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogTestSupport.h"
#include "app/CodeTexts.h"
#include "eventlog/EventLogList.h"

namespace kestrava {
namespace {

using test::LocalMoment;
using test::RowTexts;

class EventLogListTest : public testing::Test {
 protected:
  EventLogListTest() : readers(23), list(readers, {}), mirror(list.Rows()) { list.SetObserver(&mirror); }
  ~EventLogListTest() override { EXPECT_EQ(mirror.mirror, Texts()) << "the screen would show other texts"; }

  // What the header reply starts: the newest entry of the read is dated at `base`.
  void StartRead(int unit, LogTime base) {
    ModuleLogReader& r = readers[unit];
    r.base = base;
    r.cursor = base;
    r.anchored = true;
    r.chainOpen = false;
  }
  void EndRead(int unit) {
    readers[unit].hasBeenRead = true;
    readers[unit].previousBase = readers[unit].base;
  }
  bool Entry(int unit, const std::vector<uint8_t>& bytes, bool last = false) {
    ModuleLogReader& r = readers[unit];
    std::copy(bytes.begin(), bytes.end(), r.entry.begin());
    r.entryLength = static_cast<uint8_t>(bytes.size());
    EXPECT_EQ(LogEntryLength(bytes[0]), bytes.size());
    return list.ProcessLogEntry(unit, unit, last);
  }
  std::vector<RowTexts> Texts() const { return test::ListTexts(list.Rows()); }

  std::vector<ModuleLogReader> readers;
  EventLogList list;
  test::MirrorObserver mirror;
};

const std::string kDay = "2026-12-18  ";

TEST_F(EventLogListTest, EntryKindsOfAFirstRead) {
  StartRead(5, LocalMoment(10, 0, 0, 0));
  EXPECT_TRUE(Entry(5, {0x00}));                                 // no interval, no data
  EXPECT_TRUE(Entry(5, {0x45, 0x00, 0x08, 150, 4, 1, 7, 7}));    // 8 ticks = 1.048576 s
  EXPECT_TRUE(Entry(5, {0xC3, 0x98, 1, 2}));                     // no time: older entries are undated
  EXPECT_TRUE(Entry(5, {0x21, 0x10, 0x9E}));                     // a chain begins at the top
  EXPECT_TRUE(Entry(5, {0x21, 0x08, 0x8A}));
  EXPECT_FALSE(Entry(5, {0xE0}));                                // the log was cleared: reading ends
  const std::vector<RowTexts> expected = {
      {"Z ", "-", "5", "Журнал очищен"},
      {"Z +  0:00:01.0", "+  0:00:01.0", "5", EventCodeText(0x8A)},
      {"Z +  0:00:03.1", "+  0:00:02.1", "5", EventCodeText(0x9E)},
      {kDay + " 9:59:58.9", "-", "5", EventCodeText(0x98) + " (код: 1, 2)"},
      {kDay + "10:00:00.0", "+  0:00:01.0", "5",
       EventCodeText(150) + " (инверторов: 4, установка синхронизации, код: 7, 7)"},
      {kDay + "10:00:00.0", "+  0:00:00.0", "5", "-"},
  };
  EXPECT_EQ(Texts(), expected);
  EXPECT_EQ(list.ReferenceTime(), LocalMoment(10, 0, 0, 0));
  EXPECT_EQ(readers[5].row, 0);
}

TEST_F(EventLogListTest, SameEventOfOtherUnitsMergesWithinTheWindow) {
  struct Case {
    int secondUnit;
    uint32_t apartMicros;
    std::vector<std::string> modules;
  };
  const std::vector<Case> cases = {
      {4, 200000, {"3-4"}},
      {4, 270000, {"3-4"}},
      {4, 300000, {"3", "4"}},
      {21, 100000, {"Обводная цепь, 3"}},
      {3, 100000, {"3", "3"}},  // the same unit twice stays twice
  };
  for (const Case& c : cases) {
    list.RemoveAll();
    readers.assign(23, ModuleLogReader());
    StartRead(3, LocalMoment(10, 0, 0, 0));
    Entry(3, {0x01, 0x98});
    StartRead(c.secondUnit, LocalMoment(10, 0, 0, c.apartMicros));
    Entry(c.secondUnit, {0x01, 0x98});
    std::vector<std::string> modules;
    for (const RowTexts& row : Texts()) modules.push_back(row[2]);
    EXPECT_EQ(modules, c.modules) << c.secondUnit << " " << c.apartMicros;
    // A merged row keeps the time of the first.
    EXPECT_EQ(Texts().front()[0], kDay + "10:00:00.0");
  }
}

TEST_F(EventLogListTest, TheNearestCandidateWinsAndTheUpperOneAmongEquals) {
  StartRead(1, LocalMoment(10, 0, 0, 0));
  Entry(1, {0x01, 0x98});
  StartRead(2, LocalMoment(10, 0, 0, 500000));  // too far: a row of its own
  Entry(2, {0x01, 0x98});
  StartRead(3, LocalMoment(10, 0, 0, 450000));  // 0.05 s from unit 2
  Entry(3, {0x01, 0x98});
  StartRead(4, LocalMoment(10, 0, 0, 250000));  // 0.25 s from both
  Entry(4, {0x01, 0x98});
  ASSERT_EQ(Texts().size(), 2u);
  EXPECT_EQ(Texts()[0][2], "1, 4");
  EXPECT_EQ(Texts()[1][2], "2-3");
  // Different texts never merge.
  StartRead(5, LocalMoment(10, 0, 0, 0));
  Entry(5, {0x01, 0x9E});
  EXPECT_EQ(Texts().size(), 3u);
}

TEST_F(EventLogListTest, DatedEventsTakeTheirPlaceInTimeAcrossUnits) {
  StartRead(1, LocalMoment(10, 0, 10, 0));
  Entry(1, {0x21, 76, 0x98});  // 76 ticks = 9.961472 s: the older one at 10:00:00.038528
  Entry(1, {0x01, 0x9E});
  StartRead(2, LocalMoment(10, 0, 5, 0));
  Entry(2, {0x01, 0x8A});       // between the two
  StartRead(3, LocalMoment(10, 0, 10, 0));
  Entry(3, {0x01, 0x0F});       // exactly the time of unit 1's newest: above it
  const std::vector<RowTexts> expected = {
      {kDay + "10:00:00.0", "-", "1", EventCodeText(0x9E)},
      {kDay + "10:00:05.0", "+  0:00:05.0", "2", EventCodeText(0x8A)},
      {kDay + "10:00:10.0", "+  0:00:05.0", "3", EventCodeText(0x0F)},
      {kDay + "10:00:10.0", "+  0:00:00.0", "1", EventCodeText(0x98)},
  };
  EXPECT_EQ(Texts(), expected);
  EXPECT_EQ(readers[1].row, 0);
  EXPECT_EQ(readers[2].row, 1);
  EXPECT_EQ(readers[3].row, 2);

  // Once the status row exists, later events go above it.
  list.InsertStatusRow();
  StartRead(4, LocalMoment(10, 1, 0, 0));
  Entry(4, {0x01, 0x98});
  EXPECT_EQ(list.StatusRowPosition(), 5);
  EXPECT_EQ(Texts()[4][0], kDay + "10:01:00.0");
  EXPECT_EQ(Texts()[4][1], "+  0:00:50.0");
  EXPECT_EQ(list.EventRowCount(), 5);
}

TEST_F(EventLogListTest, RepeatedReadChainsUndatedEntriesThenDatesThemFromTheOlderSide) {
  StartRead(1, LocalMoment(10, 0, 0, 0));
  Entry(1, {0x01, 0x98});
  EndRead(1);

  StartRead(1, LocalMoment(10, 1, 0, 0));
  EXPECT_TRUE(Entry(1, {0x21, 40, 0x9E}));  // 10:01:00.0, 5.24288 s after the next
  EXPECT_TRUE(Entry(1, {0xC1, 0x8A}));      // 10:00:54.757, no time of its own
  EXPECT_TRUE(Entry(1, {0x21, 38, 0x0F}));  // undated: placed by the cursor, a chain begins
  EXPECT_TRUE(Entry(1, {0x21, 76, 0x4F}));  // 4.980736 s before its newer neighbour
  const std::vector<RowTexts> chained = {
      {kDay + "10:00:00.0", "-", "1", EventCodeText(0x98)},
      {"Z ", "-", "1", EventCodeText(0x4F)},
      {"Z +  0:00:05.0", "+  0:00:05.0", "1", EventCodeText(0x0F)},
      {kDay + "10:00:54.7", "-", "1", EventCodeText(0x8A)},
      {kDay + "10:01:00.0", "+  0:00:05.2", "1", EventCodeText(0x9E)},
  };
  EXPECT_EQ(Texts(), chained);

  // The oldest new entry follows the previous read's newest by 16 ticks: the chain above
  // it gets absolute times and moves into place.
  EXPECT_FALSE(Entry(1, {0x21, 16, 0x19}, /*last=*/true));
  const std::vector<RowTexts> dated = {
      {kDay + "10:00:00.0", "-", "1", EventCodeText(0x98)},
      {kDay + "10:00:02.0", "+  0:00:02.1", "1", EventCodeText(0x19)},
      {kDay + "10:00:12.0", "+  0:00:10.0", "1", EventCodeText(0x4F)},
      {kDay + "10:00:17.0", "+  0:00:05.0", "1", EventCodeText(0x0F)},
      {kDay + "10:00:54.7", "+  0:00:37.7", "1", EventCodeText(0x8A)},
      {kDay + "10:01:00.0", "+  0:00:05.2", "1", EventCodeText(0x9E)},
  };
  EXPECT_EQ(Texts(), dated);
}

TEST_F(EventLogListTest, NewEntriesOfARepeatedReadAreNeverDatedBeforeThePreviousNewest) {
  StartRead(1, LocalMoment(10, 0, 0, 0));
  Entry(1, {0x01, 0x98});
  EndRead(1);
  StartRead(1, LocalMoment(10, 0, 0, 500000));
  Entry(1, {0x21, 16, 0x9E});  // 2.1 s would reach before 10:00:00
  Entry(1, {0x01, 0x8A});
  EXPECT_EQ(Texts()[0][3], EventCodeText(0x98));
  EXPECT_EQ(Texts()[1][0], kDay + "10:00:00.0");  // the next microsecond
  EXPECT_EQ(Texts()[1][3], EventCodeText(0x8A));
}

// A dated entry of an anchored read is placed by its own time only: the row its unit
// placed before stays where it is, even when it is a row merged from another unit.
TEST_F(EventLogListTest, MergedRowKeepsItsDateWhenTheLaterUnitGoesOn) {
  StartRead(3, LocalMoment(10, 0, 0, 0));
  Entry(3, {0x21, 8, 0x98});
  Entry(3, {0x01, 0x9E});  // 9:59:58.951424
  StartRead(4, LocalMoment(10, 0, 0, 100000));
  Entry(4, {0x21, 16, 0x98});  // merges into unit 3's row
  Entry(4, {0x01, 0x8A});      // 9:59:58.002848
  const std::vector<RowTexts> expected = {
      {kDay + " 9:59:58.0", "-", "4", EventCodeText(0x8A)},
      {kDay + " 9:59:58.9", "+  0:00:00.9", "3", EventCodeText(0x9E)},
      {kDay + "10:00:00.0", "+  0:00:01.0", "3-4", EventCodeText(0x98)},
  };
  EXPECT_EQ(Texts(), expected);
}

TEST_F(EventLogListTest, ChainsOfSeveralUnitsStayApart) {
  StartRead(1, LocalMoment(10, 0, 0, 0));
  Entry(1, {0xC1, 0x98});
  Entry(1, {0x21, 8, 0x9E});  // unit 1's chain Z at the top
  StartRead(2, LocalMoment(10, 0, 30, 0));
  Entry(2, {0xC1, 0x98});
  Entry(2, {0x21, 8, 0x8A});  // unit 2's chain Y, above it
  Entry(1, {0x21, 8, 0x0F});  // unit 1's chain goes on above its own last row
  const std::vector<RowTexts> expected = {
      {"Y ", "-", "2", EventCodeText(0x8A)},
      {"Z ", "-", "1", EventCodeText(0x0F)},
      {"Z +  0:00:01.0", "+  0:00:01.0", "1", EventCodeText(0x9E)},
      {kDay + "10:00:00.0", "-", "1", EventCodeText(0x98)},
      {kDay + "10:00:30.0", "+  0:00:30.0", "2", EventCodeText(0x98)},
  };
  EXPECT_EQ(Texts(), expected);
  EXPECT_EQ(readers[1].row, 1);
  EXPECT_EQ(readers[2].row, 0);
}

}  // namespace
}  // namespace kestrava
