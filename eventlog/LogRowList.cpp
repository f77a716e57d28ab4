/*
 * Keeps the rows of a log list in a randomly balanced tree ordered by position, so that inserting,
 * removing and finding a row take logarithmic time on average. Nodes live in one vector and refer
 * to each other by index, with -1 for none; freed slots are reused. Insert and Remove both work by
 * cutting the tree with Split and joining the pieces with Merge. Each node also carries the size
 * and the smallest time key of its subtree, which serve lookup by position and the search by time.
 */
#include "eventlog/LogRowList.h"

#include <algorithm>
#include <limits>

namespace kestrava {

LogRowList::LogRowList() = default;
LogRowList::~LogRowList() = default;

int LogRowList::Count() const { return Size(root_); }

// An item-less row gets the largest key, so searches by an ordinary time pass over it; a row
// without a time gets the smallest, so every search can stop at it. NewNode stores the key once,
// so a row whose time changes must be removed and inserted again.
int64_t LogRowList::KeyOf(const LogRow* item) {
  if (item == nullptr) return std::numeric_limits<int64_t>::max();
  if (!item->hasTime) return std::numeric_limits<int64_t>::min();
  return OrderKey(item->time);
}

// The seed must not be zero, since xorshift would then return zero forever.
uint32_t LogRowList::NextPriority() {
  // xorshift32: the tree's balance only needs priorities that look random.
  seed_ ^= seed_ << 13;
  seed_ ^= seed_ >> 17;
  seed_ ^= seed_ << 5;
  return seed_;
}

int LogRowList::NewNode(std::unique_ptr<LogRow> item) {
  int index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
    nodes_[index] = Node();
  } else {
    index = static_cast<int>(nodes_.size());
    // Growing the vector can move every node, so references into it do not survive an insertion,
    // while indexes do.
    nodes_.emplace_back();
  }
  Node& node = nodes_[index];
  node.key = KeyOf(item.get());
  node.minKey = node.key;
  node.item = std::move(item);
  node.priority = NextPriority();
  return index;
}

// Reads the children's totals, so they must be current first; Merge and Split therefore call it
// after their recursion returns.
void LogRowList::Update(int node) {
  Node& n = nodes_[node];
  n.size = 1 + Size(n.left) + Size(n.right);
  n.minKey = n.key;
  if (n.left >= 0) n.minKey = std::min(n.minKey, nodes_[n.left].minKey);
  if (n.right >= 0) n.minKey = std::min(n.minKey, nodes_[n.right].minKey);
}

// Joins two trees where every row of `a` stands before every row of `b`. The root with the higher
// priority stays on top, which keeps the tree shallow whatever the order of insertions.
int LogRowList::Merge(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  if (nodes_[a].priority > nodes_[b].priority) {
    nodes_[a].right = Merge(nodes_[a].right, b);
    Update(a);
    return a;
  }
  nodes_[b].left = Merge(a, nodes_[b].left);
  Update(b);
  return b;
}

// Splits off the first `count` rows of the subtree at `node` into *left, the rest into *right.
void LogRowList::Split(int node, int count, int* left, int* right) {
  if (node < 0) {
    *left = *right = -1;
    return;
  }
  const int leftSize = Size(nodes_[node].left);
  if (count <= leftSize) {
    int inner = -1;
    Split(nodes_[node].left, count, left, &inner);
    nodes_[node].left = inner;
    Update(node);
    *right = node;
  } else {
    int inner = -1;
    // The node and its left subtree already count towards the first part. With count 5 and a left
    // subtree of 3, one more row (5 - 3 - 1) comes from the right.
    Split(nodes_[node].right, count - leftSize - 1, &inner, right);
    nodes_[node].right = inner;
    Update(node);
    *left = node;
  }
}

void LogRowList::Insert(int position, std::unique_ptr<LogRow> item) {
  const int node = NewNode(std::move(item));
  int left = -1;
  int right = -1;
  Split(root_, std::clamp(position, 0, Count()), &left, &right);
  root_ = Merge(Merge(left, node), right);
}

std::unique_ptr<LogRow> LogRowList::Remove(int position) {
  int left = -1;
  int rest = -1;
  int middle = -1;
  int right = -1;
  Split(root_, position, &left, &rest);
  Split(rest, 1, &middle, &right);
  root_ = Merge(left, right);
  // A position at or past the end cuts off nothing. Null is also returned for a row that carries
  // no item.
  if (middle < 0) return nullptr;
  std::unique_ptr<LogRow> item = std::move(nodes_[middle].item);
  nodes_[middle] = Node();
  free_.push_back(middle);
  return item;
}

void LogRowList::Clear() {
  nodes_.clear();
  free_.clear();
  root_ = -1;
}

int LogRowList::At(int position) const {
  int node = root_;
  while (node >= 0) {
    const int leftSize = Size(nodes_[node].left);
    if (position < leftSize) {
      node = nodes_[node].left;
    } else if (position == leftSize) {
      return node;
    } else {
      // Makes the position relative to the right subtree by skipping the left rows and this node.
      position -= leftSize + 1;
      node = nodes_[node].right;
    }
  }
  return -1;
}

LogRow* LogRowList::Item(int position) const {
  const int node = At(position);
  return node < 0 ? nullptr : nodes_[node].item.get();
}

// The reference points into the node, so copy the text before inserting or removing rows.
const std::string& LogRowList::Cell(int position, int column) const {
  static const std::string empty;
  const int node = At(position);
  if (node < 0 || column < 0 || column >= kColumns) return empty;
  const Node& n = nodes_[node];
  // An older row joining a chain changes the distances of all rows below it, so this label is
  // rebuilt at each reading instead of being stored by the writer.
  if (column == 0 && n.item != nullptr && n.item->chain != nullptr) n.cells[0] = ChainLabel(*n.item);
  return n.cells[column];
}

void LogRowList::SetCell(int position, int column, std::string text) {
  const int node = At(position);
  if (node >= 0 && column >= 0 && column < kColumns) nodes_[node].cells[column] = std::move(text);
}

// `base` is the list position of the subtree's first row. Keys need not be sorted: the right side
// is tried first, and a subtree whose smallest key is too large is skipped whole. For keys 10, 30,
// 20, 40 with limit 4 and key 25, the answer is position 2.
int LogRowList::Rightmost(int node, int base, int limit, int64_t key) const {
  if (node < 0 || base >= limit || nodes_[node].minKey > key) return -1;
  const Node& n = nodes_[node];
  const int index = base + Size(n.left);
  // At or past `limit`, this node and everything to its right are out of range, leaving only the
  // left subtree.
  if (index < limit) {
    const int inRight = Rightmost(n.right, index + 1, limit, key);
    if (inRight >= 0) return inRight;
    if (n.key <= key) return index;
  }
  return Rightmost(n.left, base, limit, key);
}

int LogRowList::RightmostAtMost(int limit, int64_t key) const { return Rightmost(root_, 0, limit, key); }

}  // namespace kestrava
