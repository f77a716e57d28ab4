// The table of open event log windows: one per unit, and safe against a window that
// takes itself out while the main window is calling every window.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FakeLogWindow.h"
#include "monitor/EventLogWindowTable.h"

namespace kestrava {
namespace {

TEST(EventLogWindowTable, OneWindowPerUnitInRange) {
  test::LogCalls calls;
  EventLogWindowTable table;
  EXPECT_TRUE(table.Enter(25, std::make_unique<test::FakeLogWindow>(calls)));
  EXPECT_FALSE(table.Enter(25, std::make_unique<test::FakeLogWindow>(calls)));
  EXPECT_FALSE(table.Enter(26, std::make_unique<test::FakeLogWindow>(calls)));
  EXPECT_FALSE(table.Enter(-1, std::make_unique<test::FakeLogWindow>(calls)));
  EXPECT_FALSE(table.Enter(3, nullptr));
  EXPECT_EQ(table.Find(3), nullptr);
  EXPECT_EQ(table.Find(-1), nullptr);
  ASSERT_NE(table.Find(25), nullptr);
  EXPECT_NE(table.Take(25), nullptr);
  EXPECT_EQ(table.Find(25), nullptr);
  EXPECT_EQ(table.Take(25), nullptr);
}

// A window whose Tick closes it: it takes itself out of the table.
class ClosingWindow : public test::FakeLogWindow {
 public:
  ClosingWindow(test::LogCalls& calls, EventLogWindowTable& table, int id,
                std::vector<std::unique_ptr<EventLogWindowHooks>>& closed)
      : FakeLogWindow(calls), table_(table), id_(id), closed_(closed) {}
  void Tick() override {
    FakeLogWindow::Tick();
    closed_.push_back(table_.Take(id_));
  }

 private:
  EventLogWindowTable& table_;
  int id_;
  std::vector<std::unique_ptr<EventLogWindowHooks>>& closed_;
};

TEST(EventLogWindowTable, AWindowMayLeaveDuringACallToAll) {
  test::LogCalls calls[3];
  EventLogWindowTable table;
  std::vector<std::unique_ptr<EventLogWindowHooks>> closed;
  table.Enter(1, std::make_unique<test::FakeLogWindow>(calls[0]));
  table.Enter(2, std::make_unique<ClosingWindow>(calls[1], table, 2, closed));
  table.Enter(25, std::make_unique<test::FakeLogWindow>(calls[2]));
  table.ForEach([](EventLogWindowHooks& window) { window.Tick(); });
  EXPECT_EQ(calls[0].ticks, 1);
  EXPECT_EQ(calls[1].ticks, 1);
  EXPECT_EQ(calls[2].ticks, 1);
  EXPECT_EQ(table.Find(2), nullptr);
  ASSERT_EQ(closed.size(), 1u);
  table.ForEach([](EventLogWindowHooks& window) { window.Tick(); });
  EXPECT_EQ(calls[1].ticks, 1);
  EXPECT_EQ(calls[2].ticks, 2);
}

}  // namespace
}  // namespace kestrava
