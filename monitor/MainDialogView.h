#pragma once
// The screen side of the main window. The desktop program implements it with Qt
// widgets, the command-line tool with a console table, tests with a recording fake.
// The view draws what it is told and forwards the user's actions to CMainDialog's
// handlers; it decides nothing itself (enabling, texts, layout, sorting and selection
// all come from CMainDialog). UI thread only.

#include <string>
#include <vector>

#include "monitor/CConnectionDialog.h"

namespace kestrava {

// The controls of the main window, numbered as in its dialog template.
enum class MainControl : int {
  ModuleList = 1004,
  BypassList = 1087,
  RefreshButton = 1002,
  PasswordButton = 1043,
  ConnectButton = 1036,
  DisconnectButton = 1039,
  CalibrationButton = 1085,
  LogButton = 1038,
  ModuleControlButton = 1037,
  FirmwareUpdateButton = 1078,
  SystemParametersButton = 1000,
  InverterParametersButton = 1003,
  BypassParametersButton = 1086,
  StatusText = 1041,  // right-aligned, vertically centred
  ExitButton = 1001,
};

// The two status lists: the module list (system row first) and the bypass list.
enum class StatusList : int { Modules = 0, Bypass = 1 };

enum class ColumnAlign { Left, Right };

struct ListColumn {
  std::string header;
  ColumnAlign align = ColumnAlign::Left;
  int width = 0;  // pixels
  std::string tip;  // what the column shows, for the header's tooltip; empty: the header
};

// Width and height of a control, in pixels.
struct ControlSize {
  int width = 0;
  int height = 0;
};

// Position and size of one control in the client area, in pixels.
struct ControlPlacement {
  MainControl control;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

class MainDialogView {
 public:
  virtual ~MainDialogView() = default;

  virtual void SetTitle(const std::string& text) = 0;
  // Text of a button or of the status text.
  virtual void SetControlText(MainControl control, const std::string& text) = 0;
  virtual void EnableControl(MainControl control, bool enabled) = 0;
  virtual void ShowControl(MainControl control, bool visible) = 0;
  // Moves and resizes the controls, then repaints the whole window at once.
  virtual void PlaceControls(const std::vector<ControlPlacement>& placements) = 0;
  // The window cannot be made smaller than this (pixels).
  virtual void SetMinimumSize(int width, int height) = 0;
  // The size a control needs to show its text whole in the window's font (for the bypass
  // list: the height of its headers and its row); 0 where it has no need of its own.
  // Asked after the texts and columns are set. A view without fonts needs nothing.
  virtual ControlSize PreferredSize(MainControl /*control*/) const { return {}; }

  // Creates the list's columns (called once, before any row).
  virtual void SetColumns(StatusList list, const std::vector<ListColumn>& columns) = 0;
  virtual void SetColumnHeader(StatusList list, int column, const std::string& text) = 0;
  // Replaces every row of the list, in display order; each row holds one text per
  // column. Called after rows come or go and after sorting; selection is then set anew.
  virtual void SetRows(StatusList list, const std::vector<std::vector<std::string>>& rows) = 0;
  virtual void SetCell(StatusList list, int row, int column, const std::string& text) = 0;
  // Selects `row` alone, or clears the selection when `row` is -1.
  virtual void SelectRow(StatusList list, int row) = 0;

  // Starts the window's one-second timer; the view calls CMainDialog::OnTimer each period.
  virtual void StartTimer(int periodMs) = 0;
  // Shows the about box modally.
  virtual void ShowAboutBox() = 0;
  // Shows the connection dialog modally: dialog.Open(its view, mode), then a nested
  // event loop until the dialog closes. True when the user confirmed it.
  virtual bool RunConnectionDialog(CConnectionDialog& dialog, CConnectionDialog::Mode mode) = 0;
  // Ends the main window's modal run with `result`.
  virtual void EndDialog(int result) = 0;
};

}  // namespace kestrava
