// The positional row store against a plain vector doing the same, over a long random
// run of insertions and removals, and the scan query against a scan.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "eventlog/LogRowList.h"

namespace kestrava {
namespace {

// The model's row: the key the list should report for it, and the text expected in column 3.
struct Plain {
  int64_t key;
  std::string text;
};

// `limit` is exclusive: with limit 3 the rows 2, 1 and 0 are looked at, in that order, and the
// first whose key is not above `key` wins. -1 means that none qualifies, as with limit 0.
int PlainRightmost(const std::vector<Plain>& plain, int limit, int64_t key) {
  for (int i = limit - 1; i >= 0; --i)
    if (plain[i].key <= key) return i;
  return -1;
}

TEST(LogRowListTest, AgreesWithAPlainVector) {
  // The fixed seed repeats the same run each time, so a step number printed by a failure can be
  // reached again.
  std::mt19937 random(7);
  LogRowList rows;
  std::vector<Plain> plain;
  for (int step = 0; step < 6000; ++step) {
    const int count = static_cast<int>(plain.size());
    if (count > 0 && random() % 3 == 0) {
      const int at = static_cast<int>(random() % count);
      std::unique_ptr<LogRow> item = rows.Remove(at);
      EXPECT_EQ(LogRowList::KeyOf(item.get()), plain[at].key);
      plain.erase(plain.begin() + at);
    } else {
      const int at = static_cast<int>(random() % (count + 1));
      std::unique_ptr<LogRow> item;
      // Of ten kinds, 0 inserts a row without an item, 1 an item without a time, and 2 to 9 an
      // item with a time. Few distinct seconds (0 to 49) make equal keys frequent.
      const int kind = static_cast<int>(random() % 10);
      if (kind > 0) {
        item = std::make_unique<LogRow>();
        item->hasTime = kind > 1;
        item->time = LogTime{static_cast<int64_t>(random() % 50), static_cast<uint32_t>(random() % 3)};
      }
      // Taken before the insertion, because the move leaves `item` null.
      const int64_t key = LogRowList::KeyOf(item.get());
      rows.Insert(at, std::move(item));
      rows.SetCell(at, 3, std::to_string(step));
      plain.insert(plain.begin() + at, Plain{key, std::to_string(step)});
    }
    ASSERT_EQ(rows.Count(), static_cast<int>(plain.size()));
    if (step % 97 == 0) {
      for (int i = 0; i < rows.Count(); ++i) ASSERT_EQ(rows.Cell(i, 3), plain[i].text) << step;
    }
    const int limit = static_cast<int>(random() % (plain.size() + 1));
    // Runs from -5000000 to 54000000 in steps of 1000000.
    const int64_t key = static_cast<int64_t>(random() % 60) * 1000000 - 5000000;
    ASSERT_EQ(rows.RightmostAtMost(limit, key), PlainRightmost(plain, limit, key)) << step;
  }
  ASSERT_EQ(rows.RightmostAtMost(rows.Count(), std::numeric_limits<int64_t>::min()),
            PlainRightmost(plain, static_cast<int>(plain.size()), std::numeric_limits<int64_t>::min()));
}

}  // namespace
}  // namespace kestrava
