#pragma once
// The rows of the main window's two status lists: the module list (the system row
// first, then one row per unit, sorted by the list's sort mode) and the bypass list
// (at most one row). Keeps the identification texts of units 0 .. 22, the sort mode and
// the selection, and mirrors every change into the attached view. UI thread only.

#include <array>
#include <string>
#include <vector>

#include "monitor/MainDialogView.h"
#include "monitor/StatusDecoder.h"

namespace kestrava {

struct StatusRow {
  int id = -1;                     // ModuleId; the row's item data
  std::vector<std::string> cells;  // one text per column
};

class StatusLists {
 public:
  static constexpr int kModuleColumns = 23;
  static constexpr int kBypassColumns = 24;
  static constexpr int kSerialColumn = 22;        // module list
  static constexpr int kBypassSerialColumn = 23;  // bypass list

  static const std::vector<ListColumn>& ModuleColumns();
  static const std::vector<ListColumn>& BypassColumns();

  StatusLists();

  // Sends the columns, headers, rows and selection to `view` and keeps mirroring into
  // it (non-owning; null detaches).
  void AttachView(MainDialogView* view);

  // Inserts the row of `id` if missing (21: the bypass row) and sorts.
  void EnsureRow(int id);
  // Removes the row of `id` (the system row stays); for ids up to 21 the
  // identification text is emptied as well.
  void RemoveRow(int id);
  bool HasRow(int id) const;
  // Writes one cell of the row of `id`; nothing when the row does not exist.
  void SetText(int id, int column, const std::string& text);
  void SetCells(int id, const RowCells& cells);
  // The unit's identification (raw code page 1251 bytes from the unit): shown decoded in
  // the serial number column; for ids up to 22 also kept as the sort key, and the
  // module list is sorted again.
  void SetIdentification(int id, const std::string& raw);
  // The identification text of unit 0 .. 22 (UTF-8), empty when none.
  std::string Identification(int id) const;
  // Empties columns 1 .. 22 of the system row.
  void ClearSystemRow();

  // Sort mode 0 (by number) or 1 (by identification text); a click on the header of
  // column 0 or 22. Returns true when the mode changed.
  bool SortByColumn(int column);
  int SortMode() const { return sortMode_; }
  // The header text of a module list column under the present sort mode.
  std::string ModuleHeader(int column) const;

  // A click that left `row` (-1: none) selected in the module or bypass list.
  void ClickModuleList(int row);
  void ClickBypassList(int row);
  // The selected unit: the selected module row's id, else 21 for the bypass row, else -1.
  int SelectedUnit() const;

  const std::vector<StatusRow>& ModuleRows() const { return moduleRows_; }
  const std::vector<StatusRow>& BypassRows() const { return bypassRows_; }

 private:
  int SortKey(int id) const;
  bool Precedes(const StatusRow& a, const StatusRow& b) const;
  void Sort();
  StatusRow* Find(int id, StatusList* list);
  int IndexOf(StatusList list, int id) const;
  void PushRows(StatusList list);
  void PushSelection();
  void PushHeaders();

  std::vector<StatusRow> moduleRows_;
  std::vector<StatusRow> bypassRows_;
  std::array<std::string, 23> identification_;  // raw bytes, ids 0 .. 22
  int sortMode_ = 0;
  int selectedModule_ = -1;  // id of the selected module list row, -1 none
  bool bypassSelected_ = false;
  MainDialogView* view_ = nullptr;
};

}  // namespace kestrava
