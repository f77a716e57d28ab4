#pragma once
// The rows of a log window's list: four cell texts and a data item each (null for the
// status row), addressed by position. Insertion, removal and access by position cost
// O(log n), and RightmostAtMost finds where an ordered scan from the end would stop in
// O(log n), so that a list of tens of thousands of rows fills in linear-logarithmic
// time. Not thread-safe; UI thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "eventlog/LogRow.h"

namespace kestrava {

class LogRowList {
 public:
  static constexpr int kColumns = 4;

  LogRowList();
  ~LogRowList();
  LogRowList(const LogRowList&) = delete;
  LogRowList& operator=(const LogRowList&) = delete;

  int Count() const;
  // Inserts a row with empty cells at `position` (0 .. Count()); the list owns `item`,
  // which may be null (the status row). An item's ordering key is taken now: its time
  // and hasTime must not change while it is in the list.
  void Insert(int position, std::unique_ptr<LogRow> item);
  // Removes the row at `position` and hands its item back.
  std::unique_ptr<LogRow> Remove(int position);
  void Clear();

  // The row's item (null for a row without one); `position` must be in range.
  LogRow* Item(int position) const;
  // Column 0 of a chained row is worked out from its chain as it is read.
  const std::string& Cell(int position, int column) const;
  void SetCell(int position, int column, std::string text);

  // The last position below `limit` whose key is at most `key`, or -1. A row's key is
  // OrderKey(time) when its item has a time, the lowest key when it has none, and the
  // highest when it has no item.
  int RightmostAtMost(int limit, int64_t key) const;
  static int64_t KeyOf(const LogRow* item);

 private:
  struct Node {
    mutable std::array<std::string, kColumns> cells;
    std::unique_ptr<LogRow> item;
    int64_t key = 0;
    int64_t minKey = 0;
    uint32_t priority = 0;
    int size = 1;
    int left = -1;
    int right = -1;
  };
  int Size(int node) const { return node < 0 ? 0 : nodes_[node].size; }
  void Update(int node);
  int Merge(int a, int b);
  void Split(int node, int count, int* left, int* right);
  int At(int position) const;
  int Rightmost(int node, int base, int limit, int64_t key) const;
  int NewNode(std::unique_ptr<LogRow> item);
  uint32_t NextPriority();

  std::vector<Node> nodes_;
  std::vector<int> free_;
  int root_ = -1;
  uint32_t seed_ = 0x9E3779B9u;
};

}  // namespace kestrava
