#pragma once
// The main window without a screen, for front ends that run the poll cycle headless
// (the NUT driver): every drawing call does nothing, the connection dialog is confirmed
// by a function of the front end, and the end of the window's run is noted.
// UI thread only.

#include <functional>
#include <utility>

#include "monitor/MainDialogView.h"

namespace kestrava {

class HeadlessMainView : public MainDialogView {
 public:
  // Fills the settings for a connection in place of the user and returns true to
  // connect; called for "Соединение" while not connected.
  using ConnectionConfirmer = std::function<bool(CConnectionDialog& dialog)>;

  explicit HeadlessMainView(ConnectionConfirmer confirm) : confirm_(std::move(confirm)) {}

  void SetTitle(const std::string&) override {}
  void SetControlText(MainControl, const std::string&) override {}
  void EnableControl(MainControl, bool) override {}
  void ShowControl(MainControl, bool) override {}
  void PlaceControls(const std::vector<ControlPlacement>&) override {}
  void SetMinimumSize(int, int) override {}
  void SetColumns(StatusList, const std::vector<ListColumn>&) override {}
  void SetColumnHeader(StatusList, int, const std::string&) override {}
  void SetRows(StatusList, const std::vector<std::vector<std::string>>&) override {}
  void SetCell(StatusList, int, int, const std::string&) override {}
  void SelectRow(StatusList, int) override {}
  void StartTimer(int) override {}
  void ShowAboutBox() override {}
  // Only a connection is confirmed; the dialog of a running connection is cancelled.
  bool RunConnectionDialog(CConnectionDialog& dialog, CConnectionDialog::Mode mode) override;
  void EndDialog(int) override { ended_ = true; }

  // The main window's run has ended (after "Выход" once the link has closed).
  bool Ended() const { return ended_; }

 private:
  ConnectionConfirmer confirm_;
  bool ended_ = false;
};

}  // namespace kestrava
