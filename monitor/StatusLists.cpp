#include "monitor/StatusLists.h"

#include <algorithm>

#include "app/Cp1251.h"
#include "app/Format.h"
#include "app/ModuleNames.h"
#include "app/StringTable.h"

namespace kestrava {

namespace {

constexpr int kSystem = 25;
constexpr int kBypass = 21;

ListColumn Column(StringId header, ColumnAlign align, int width) { return ListColumn{Text(header), align, width, {}}; }

// A column of indicators ("X", "F", "_"): its tip names the indicator (`pattern` takes
// the header) and what the three characters mean.
ListColumn IndicatorColumn(StringId header, int width, StringId pattern) {
  const std::string& name = Text(header);
  return ListColumn{name, ColumnAlign::Right, width,
                    Format(pattern, name, Text(IDS_TIP_INDICATOR_LEGEND)).value_or(name)};
}

// A column that shows a flag's name while it is set: its tip says what the flag means.
ListColumn FlagColumn(StringId header, int width, StringId pattern) {
  const std::string& name = Text(header);
  return ListColumn{name, ColumnAlign::Right, width, Format(pattern, name).value_or(name)};
}

}  // namespace

const std::vector<ListColumn>& StatusLists::ModuleColumns() {
  using A = ColumnAlign;
  static const std::vector<ListColumn> columns = {
      Column(IDS_COL_UNIT_NUMBER, A::Left, 63),        Column(IDS_COL_STATE, A::Left, 99),
      Column(IDS_COL_LAST_EVENT, A::Left, 120),        Column(IDS_COL_ERRORS, A::Left, 80),
      Column(IDS_COL_ACTIVE_POWER, A::Right, 58),      Column(IDS_COL_APPARENT_POWER, A::Right, 58),
      Column(IDS_COL_OUTPUT_CURRENT, A::Right, 53),    Column(IDS_COL_LOAD, A::Right, 50),
      Column(IDS_COL_OUTPUT_VOLTAGE, A::Right, 53),    Column(IDS_COL_OUTPUT_FREQUENCY, A::Right, 55),
      Column(IDS_COL_INPUT_VOLTAGE, A::Right, 50),     Column(IDS_COL_INPUT_CURRENT, A::Right, 45),
      Column(IDS_COL_TEMPERATURE_1, A::Right, 85),     Column(IDS_COL_TEMPERATURE_2, A::Right, 85),
      IndicatorColumn(IDS_COL_PARALLEL, 58, IDS_TIP_MODULE_INDICATOR),
      IndicatorColumn(IDS_COL_INPUT_ON, 28, IDS_TIP_MODULE_INDICATOR),
      IndicatorColumn(IDS_COL_OUTPUT_OFF, 30, IDS_TIP_MODULE_INDICATOR),
      IndicatorColumn(IDS_COL_OUTPUT_POWER, 50, IDS_TIP_POWER_INDICATORS),
      IndicatorColumn(IDS_COL_OVERLOAD, 35, IDS_TIP_MODULE_INDICATOR),
      FlagColumn(IDS_COL_ON_BUTTON, 28, IDS_TIP_ON_BUTTON_FLAG),
      FlagColumn(IDS_COL_OFF_BUTTON, 28, IDS_TIP_OFF_BUTTON_FLAG),
      FlagColumn(IDS_COL_SYNCHRONISATION, 20, IDS_TIP_SYNCHRONISED_FLAG),
      Column(IDS_COL_SERIAL, A::Left, 220),
  };
  return columns;
}

const std::vector<ListColumn>& StatusLists::BypassColumns() {
  using A = ColumnAlign;
  static const std::vector<ListColumn> columns = {
      Column(IDS_COL_BYPASS, A::Left, 50),
      Column(IDS_COL_STATE, A::Left, 99),
      Column(IDS_COL_LAST_EVENT, A::Left, 120),
      Column(IDS_COL_COMMON_ERRORS, A::Left, 80),
      Column(IDS_COL_MAINS_ALARM, A::Left, 80),
      Column(IDS_COL_INVERTER_VOLTAGE, A::Right, 60),
      Column(IDS_COL_INVERTER_FREQUENCY, A::Right, 60),
      Column(IDS_COL_MAINS_VOLTAGE, A::Right, 53),
      Column(IDS_COL_MAINS_FREQUENCY, A::Right, 53),
      Column(IDS_COL_OUTPUT_VOLTAGE, A::Right, 45),
      Column(IDS_COL_OUTPUT_CURRENT, A::Right, 45),
      Column(IDS_COL_BYPASS_OUTPUT_POWER, A::Right, 53),
      Column(IDS_COL_BYPASS_APPARENT_POWER, A::Right, 53),
      Column(IDS_COL_SEMICONDUCTOR_TEMPERATURE, A::Right, 80),
      IndicatorColumn(IDS_COL_INVERTER_FOUND, 80, IDS_TIP_BYPASS_INDICATOR),
      IndicatorColumn(IDS_COL_SYNCHRONISATION, 36, IDS_TIP_BYPASS_INDICATOR),
      IndicatorColumn(IDS_COL_INVERTER_FAILURE, 46, IDS_TIP_BYPASS_INDICATOR),
      IndicatorColumn(IDS_COL_FED_BY_INVERTER, 55, IDS_TIP_BYPASS_INDICATOR),
      IndicatorColumn(IDS_COL_FED_BY_MAINS, 68, IDS_TIP_BYPASS_INDICATOR),
      IndicatorColumn(IDS_COL_MAINS_ALARM, 59, IDS_TIP_BYPASS_INDICATOR),
      IndicatorColumn(IDS_COL_OVERLOAD_SHORT, 41, IDS_TIP_BYPASS_INDICATOR),
      IndicatorColumn(IDS_COL_ALARM, 35, IDS_TIP_BYPASS_INDICATOR),
      FlagColumn(IDS_COL_SYNCHRONISATION, 20, IDS_TIP_BYPASS_SYNCHRONISED_FLAG),
      Column(IDS_COL_SERIAL, A::Left, 220),
  };
  return columns;
}

// The system row is created here and RemoveRow refuses to drop it, so writes to it find a row at
// any time.
StatusLists::StatusLists() {
  StatusRow system{kSystem, std::vector<std::string>(kModuleColumns)};
  system.cells[0] = ModuleName(kSystem, kNameList);
  moduleRows_.push_back(std::move(system));
}

void StatusLists::AttachView(MainDialogView* view) {
  view_ = view;
  if (view_ == nullptr) return;
  view_->SetColumns(StatusList::Modules, ModuleColumns());
  view_->SetColumns(StatusList::Bypass, BypassColumns());
  PushHeaders();
  PushRows(StatusList::Modules);
  PushRows(StatusList::Bypass);
  PushSelection();
}

// Order by number: 25 becomes -200 and leads, 22 .. 24 become -78 .. -76 and follow, and the units
// from 0 up keep their own number.
int StatusLists::SortKey(int id) const {
  if (id == kSystem) return -200;
  if (id >= 22 && id <= 24) return id - 100;
  return id;
}

// Identification texts decide only between two ids in 0 .. 21; a pair with any other id goes by
// SortKey in both modes. With "A7" for unit 3 and "A12" for unit 5, unit 5 comes first because '1'
// is below '7'. A unit with no text precedes those that have one.
bool StatusLists::Precedes(const StatusRow& a, const StatusRow& b) const {
  if (sortMode_ == 1 && a.id <= kBypass && b.id <= kBypass && a.id >= 0 && b.id >= 0) {
    // Byte by byte as unsigned characters; a prefix comes first.
    const std::string& ta = identification_[a.id];
    const std::string& tb = identification_[b.id];
    // Plain char may be signed, which would put bytes from 0x80 up, the Cyrillic letters among
    // them, before the ASCII characters.
    const auto byte = [](char c) { return static_cast<unsigned char>(c); };
    const bool less = std::lexicographical_compare(ta.begin(), ta.end(), tb.begin(), tb.end(),
                                                   [&](char x, char y) { return byte(x) < byte(y); });
    if (less) return true;
    // Here b's text is the smaller one. Only equal texts go on to the number, which gives
    // std::stable_sort the consistent ordering it requires.
    if (ta != tb) return false;
  }
  return SortKey(a.id) < SortKey(b.id);
}

void StatusLists::Sort() {
  std::stable_sort(moduleRows_.begin(), moduleRows_.end(),
                   [this](const StatusRow& a, const StatusRow& b) { return Precedes(a, b); });
}

// The returned pointer goes into the row vector, so it holds only until rows are added, removed or
// sorted. `list` may be null when the caller does not need it.
StatusRow* StatusLists::Find(int id, StatusList* list) {
  auto& rows = id == kBypass ? bypassRows_ : moduleRows_;
  if (list != nullptr) *list = id == kBypass ? StatusList::Bypass : StatusList::Modules;
  const auto it = std::find_if(rows.begin(), rows.end(), [id](const StatusRow& row) { return row.id == id; });
  return it == rows.end() ? nullptr : &*it;
}

int StatusLists::IndexOf(StatusList list, int id) const {
  const auto& rows = list == StatusList::Bypass ? bypassRows_ : moduleRows_;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

bool StatusLists::HasRow(int id) const { return IndexOf(id == kBypass ? StatusList::Bypass : StatusList::Modules, id) >= 0; }

// An existing row returns before anything is sent, so repeated calls leave its cells and the view
// untouched.
void StatusLists::EnsureRow(int id) {
  if (HasRow(id)) return;
  if (id == kBypass) {
    StatusRow row{kBypass, std::vector<std::string>(kBypassColumns)};
    row.cells[0] = ModuleName(kBypass, kNameList);
    bypassRows_.push_back(std::move(row));
    PushRows(StatusList::Bypass);
  } else {
    StatusRow row{id, std::vector<std::string>(kModuleColumns)};
    row.cells[0] = ModuleName(id, kNameList);
    moduleRows_.push_back(std::move(row));
    Sort();
    PushRows(StatusList::Modules);
  }
  PushSelection();
}

void StatusLists::RemoveRow(int id) {
  // Comes before the row lookup, so the text is dropped even when the unit has no row.
  if (id >= 0 && id <= kBypass) identification_[id].clear();
  if (id == kSystem) return;
  auto& rows = id == kBypass ? bypassRows_ : moduleRows_;
  const auto it = std::find_if(rows.begin(), rows.end(), [id](const StatusRow& row) { return row.id == id; });
  if (it == rows.end()) return;
  rows.erase(it);
  if (id == kBypass) {
    bypassSelected_ = false;
    PushRows(StatusList::Bypass);
  } else {
    // Clearing the selection with its row keeps SelectedUnit from returning an id that is no
    // longer listed.
    if (selectedModule_ == id) selectedModule_ = -1;
    PushRows(StatusList::Modules);
  }
  PushSelection();
}

void StatusLists::SetText(int id, int column, const std::string& text) {
  StatusList list;
  StatusRow* row = Find(id, &list);
  if (row == nullptr || column < 0 || column >= static_cast<int>(row->cells.size())) return;
  // An unchanged text is not sent, so writing the same values again causes no view traffic.
  if (row->cells[column] == text) return;
  row->cells[column] = text;
  // The view addresses rows by position, which sorting can change, so the index is looked up at
  // the time of sending.
  if (view_ != nullptr) view_->SetCell(list, IndexOf(list, id), column, text);
}

void StatusLists::SetCells(int id, const RowCells& cells) {
  for (const auto& [column, text] : cells) SetText(id, column, text);
}

void StatusLists::SetIdentification(int id, const std::string& raw) {
  SetText(id, id == kBypass ? kBypassSerialColumn : kSerialColumn, FromCp1251(raw));
  if (id < 0 || id > 22) return;
  // Kept raw because Precedes compares the bytes, and kept even without a row, so a unit added
  // later is sorted by it in mode 1.
  identification_[id] = raw;
  if (!HasRow(id) || id == kBypass) return;
  Sort();
  PushRows(StatusList::Modules);
  PushSelection();
}

std::string StatusLists::Identification(int id) const {
  if (id < 0 || id > 22) return std::string();
  return FromCp1251(identification_[id]);
}

void StatusLists::ClearSystemRow() {
  // Starts at 1 to keep the name in column 0.
  for (int column = 1; column < kModuleColumns; ++column) SetText(kSystem, column, std::string());
}

bool StatusLists::SortByColumn(int column) {
  int mode;
  if (column == 0) {
    mode = 0;
  } else if (column == kSerialColumn) {
    mode = 1;
  } else {
    return false;
  }
  // Clicking the header of the current mode changes nothing; there is no reversed order.
  if (mode == sortMode_) return false;
  sortMode_ = mode;
  PushHeaders();
  Sort();
  PushRows(StatusList::Modules);
  PushSelection();
  return true;
}

// Only the column that drives the current sort mode gets the suffix. The column must be in 0 ..
// 22, as at() throws otherwise.
std::string StatusLists::ModuleHeader(int column) const {
  std::string header = ModuleColumns().at(column).header;
  if ((column == 0 && sortMode_ == 0) || (column == kSerialColumn && sortMode_ == 1)) {
    header += Text(IDS_COL_SORTED_SUFFIX);
  }
  return header;
}

void StatusLists::ClickModuleList(int row) {
  if (row >= 0 && row < static_cast<int>(moduleRows_.size())) {
    selectedModule_ = moduleRows_[row].id;
    bypassSelected_ = false;
  } else {
    // A click on no row clears only this list's selection; a selected bypass row stays selected.
    selectedModule_ = -1;
  }
  PushSelection();
}

void StatusLists::ClickBypassList(int row) {
  if (row >= 0 && row < static_cast<int>(bypassRows_.size())) {
    bypassSelected_ = true;
    selectedModule_ = -1;
  } else {
    bypassSelected_ = false;
  }
  PushSelection();
}

int StatusLists::SelectedUnit() const {
  // Unit 0 is a valid selection, so the test is for -1 and not for zero.
  if (selectedModule_ >= 0) return selectedModule_;
  return bypassSelected_ ? kBypass : -1;
}

void StatusLists::PushRows(StatusList list) {
  if (view_ == nullptr) return;
  const auto& rows = list == StatusList::Bypass ? bypassRows_ : moduleRows_;
  std::vector<std::vector<std::string>> cells;
  cells.reserve(rows.size());
  for (const auto& row : rows) cells.push_back(row.cells);
  view_->SetRows(list, cells);
}

void StatusLists::PushSelection() {
  if (view_ == nullptr) return;
  view_->SelectRow(StatusList::Modules, selectedModule_ >= 0 ? IndexOf(StatusList::Modules, selectedModule_) : -1);
  // The bypass list has at most one row, so its position can only be 0.
  view_->SelectRow(StatusList::Bypass, bypassSelected_ ? 0 : -1);
}

void StatusLists::PushHeaders() {
  if (view_ == nullptr) return;
  view_->SetColumnHeader(StatusList::Modules, 0, ModuleHeader(0));
  view_->SetColumnHeader(StatusList::Modules, kSerialColumn, ModuleHeader(kSerialColumn));
}

}  // namespace kestrava
