#pragma once
// CModuleInfoDialog: the logic of the module information window, which shows the text
// of the last successful information read of the module control window. Modeless and
// long-lived; the text stays until the next read replaces it. The screen is reached only
// through the attached view, which may be missing. UI thread only.

#include <string>

#include "service/ModuleInfoDialogView.h"

namespace kestrava {

class CModuleInfoDialog {
 public:
  static constexpr int kMargin = 5;
  static constexpr int kMinimumWidth = 160;
  static constexpr int kMinimumHeight = 120;

  struct EditPlacement {
    int left, top, width, height;
  };

  // The view (non-owning; null detaches).
  void AttachView(ModuleInfoDialogView* view);
  // Initialisation with a client area of the given size: title, minimum size, layout.
  void OnInitDialog(int clientWidth, int clientHeight);
  // The client area changed; nothing moves while `minimised` or before initialisation.
  void OnSize(int clientWidth, int clientHeight, bool minimised);
  void OnClose();   // the close box and Escape: hide

  // Puts `text` into the edit, replacing what was there, and shows and raises the window.
  void ShowText(const std::string& text);

  static EditPlacement Layout(int clientWidth, int clientHeight);
  const std::string& CurrentText() const { return text_; }
  bool IsShown() const { return shown_; }
  int TimesShown() const { return timesShown_; }

 private:
  ModuleInfoDialogView* view_ = nullptr;
  std::string text_;
  bool initialised_ = false;
  bool shown_ = false;
  int timesShown_ = 0;
};

}  // namespace kestrava
