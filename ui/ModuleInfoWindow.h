#pragma once
// The module information window on Qt: a resizable window with minimise and maximise
// boxes and one read-only, multi-line, scrollable text kept 5 pixels from every edge.
// Modeless; Escape and the close box hide it, Enter does nothing. UI thread only.

#include <QDialog>

#include "service/ModuleInfoDialogView.h"

class QPlainTextEdit;

namespace kestrava {

class CModuleInfoDialog;

class ModuleInfoWindow : public QDialog, public ModuleInfoDialogView {
  Q_OBJECT

 public:
  // `logic` must outlive the window; the window does not attach itself. Once attached,
  // the logic is initialised with the window's client size.
  ModuleInfoWindow(CModuleInfoDialog& logic, QWidget* parent);

  void SetTitle(const std::string& text) override;
  void SetText(const std::string& text) override;
  void PlaceEdit(int left, int top, int width, int height) override;
  void SetMinimumSize(int width, int height) override;
  void Present() override;
  void Hide() override;

  QPlainTextEdit* edit() const { return edit_; }

  void accept() override {}  // Enter does nothing
  void reject() override;    // Escape and the close box hide the window

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  CModuleInfoDialog& logic_;
  QPlainTextEdit* edit_;
};

}  // namespace kestrava
