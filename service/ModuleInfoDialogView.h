#pragma once
// The screen side of the module information window: a resizable window with one
// read-only, multi-line, scrollable edit. The view forwards size changes and the close
// box (and Escape) to CModuleInfoDialog. UI thread only.

#include <string>

namespace kestrava {

class ModuleInfoDialogView {
 public:
  virtual ~ModuleInfoDialogView() = default;

  virtual void SetTitle(const std::string& text) = 0;
  // Replaces the edit's text; lines end in CR LF.
  virtual void SetText(const std::string& text) = 0;
  // Moves the edit within the client area (pixels) and repaints the window at once.
  virtual void PlaceEdit(int left, int top, int width, int height) = 0;
  // The window cannot be made smaller than this (pixels).
  virtual void SetMinimumSize(int width, int height) = 0;
  // Shows the window (restored if minimised) and raises it.
  virtual void Present() = 0;
  virtual void Hide() = 0;
};

}  // namespace kestrava
