#pragma once
// A main window view that records what the logic shows: it mirrors both lists, the
// headers, the selection, every control's text, enabled and visible state, the
// placements and the end of the dialog. The connection dialog is answered from a
// script. UI thread only.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "monitor/MainDialogView.h"

namespace kestrava::test {

class FakeMainView : public MainDialogView {
 public:
  using Rows = std::vector<std::vector<std::string>>;
  struct CellChange {
    StatusList list;
    std::string row;  // column 0 of the row
    int column;
    std::string text;
  };

  void SetTitle(const std::string& text) override { title = text; }
  void SetControlText(MainControl control, const std::string& text) override {
    texts[control] = text;
    if (control == MainControl::StatusText) statusHistory.push_back(text);
  }
  void EnableControl(MainControl control, bool on) override { enabled[control] = on; }
  void ShowControl(MainControl control, bool on) override { visible[control] = on; }
  void PlaceControls(const std::vector<ControlPlacement>& placed) override {
    placements = placed;
    ++placeCount;
  }
  void SetMinimumSize(int width, int height) override {
    minimumWidth = width;
    minimumHeight = height;
  }
  ControlSize PreferredSize(MainControl control) const override {
    const auto it = preferred.find(control);
    return it == preferred.end() ? ControlSize{} : it->second;
  }
  void SetColumns(StatusList list, const std::vector<ListColumn>& made) override { columns[list] = made; }
  void SetColumnHeader(StatusList list, int column, const std::string& text) override {
    columns[list].at(column).header = text;
  }
  void SetRows(StatusList list, const Rows& shown) override { rows[list] = shown; }
  void SetCell(StatusList list, int row, int column, const std::string& text) override {
    auto& cells = rows[list].at(row);
    cells.at(column) = text;
    cellHistory.push_back(CellChange{list, cells.at(0), column, text});
    if (onCellChange) onCellChange(cellHistory.back());
  }
  void SelectRow(StatusList list, int row) override { selected[list] = row; }
  void StartTimer(int periodMs) override { timerPeriodMs = periodMs; }
  void ShowAboutBox() override { ++aboutBoxes; }
  bool RunConnectionDialog(CConnectionDialog&, CConnectionDialog::Mode mode) override {
    connectionModes.push_back(mode);
    return confirmConnection ? confirmConnection(mode) : false;
  }
  void EndDialog(int result) override {
    ended = true;
    endResult = result;
  }

  // Every text written into `column` of the row named `name`, in order.
  std::vector<std::string> CellHistory(const std::string& name, int column) const {
    std::vector<std::string> written;
    for (const CellChange& change : cellHistory)
      if (change.row == name && change.column == column) written.push_back(change.text);
    return written;
  }

  // The text of a cell of the row whose column 0 reads `name`; empty when none.
  std::string Cell(StatusList list, const std::string& name, int column) const {
    const auto it = rows.find(list);
    if (it == rows.end()) return std::string();
    for (const auto& row : it->second)
      if (row.at(0) == name) return row.at(column);
    return std::string();
  }
  bool HasRow(StatusList list, const std::string& name) const {
    const auto it = rows.find(list);
    if (it == rows.end()) return false;
    for (const auto& row : it->second)
      if (row.at(0) == name) return true;
    return false;
  }
  std::vector<std::string> FirstColumn(StatusList list) const {
    std::vector<std::string> names;
    const auto it = rows.find(list);
    if (it != rows.end())
      for (const auto& row : it->second) names.push_back(row.at(0));
    return names;
  }
  bool IsEnabled(MainControl control) const {
    const auto it = enabled.find(control);
    return it != enabled.end() && it->second;
  }

  std::vector<CellChange> cellHistory;
  // Called after each cell change is recorded, when set.
  std::function<void(const CellChange&)> onCellChange;
  std::vector<std::string> statusHistory;
  std::string title;
  std::map<MainControl, std::string> texts;
  std::map<MainControl, bool> enabled;
  std::map<MainControl, bool> visible;
  std::vector<ControlPlacement> placements;
  int placeCount = 0;
  int minimumWidth = 0;
  int minimumHeight = 0;
  std::map<MainControl, ControlSize> preferred;  // what PreferredSize answers; none: 0 x 0
  std::map<StatusList, std::vector<ListColumn>> columns;
  std::map<StatusList, Rows> rows;
  std::map<StatusList, int> selected;
  int timerPeriodMs = 0;
  int aboutBoxes = 0;
  std::vector<CConnectionDialog::Mode> connectionModes;
  std::function<bool(CConnectionDialog::Mode)> confirmConnection;
  bool ended = false;
  int endResult = -1;
};

}  // namespace kestrava::test
