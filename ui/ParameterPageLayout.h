#pragma once
// How the seven parameter pages arrange their controls: two columns of group boxes,
// each a list of rows. Which parameter a control shows, its label and its unit come
// from the catalogue; the layout adds only the groups, the captions and the order.
// Pure data.

#include <vector>

#include "app/StringTable.h"

namespace kestrava {

enum class PageRowKind {
  Edit,      // label, edit `first`, unit
  Check,     // check box `first`
  Radio,     // caption, radio buttons `first` (state 0) and `second` (state 1)
  Pair,      // caption, then label, edit, unit of `first` and of `second` side by side
  Password,  // caption and the two password buttons
};

struct PageRow {
  PageRowKind kind;
  int first = 0;
  int second = 0;
  StringId caption = static_cast<StringId>(0);
};

struct PageGroup {
  StringId title;
  std::vector<PageRow> rows;
};

struct PageLayout {
  std::vector<PageGroup> left;
  std::vector<PageGroup> right;
};

// The layout of page `pageId`; empty for an unknown page.
const PageLayout& LayoutOfPage(int pageId);

}  // namespace kestrava
