#pragma once
// The update window on Qt: a progress bar, the status text and the buttons "Обновление",
// "Перезапуск модуля", "Отмена" and "Скрыть". A modeless fixed-size window with a caption
// and a close box; the close box and Escape hide it (the update goes on), Enter does
// nothing. It shows what CFirmwareUpdateDialog tells it and forwards every click to it.
// UI thread only.

#include <QDialog>

#include "update/FirmwareUpdateView.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace kestrava {

class CFirmwareUpdateDialog;

class FirmwareUpdateWidget : public QDialog, public FirmwareUpdateView {
  Q_OBJECT

 public:
  // `logic` must outlive the widget; the widget does not attach itself.
  FirmwareUpdateWidget(CFirmwareUpdateDialog& logic, QWidget* parent);

  void SetTitle(const std::string& text) override;
  void SetControlText(UpdateControl control, const std::string& text) override;
  void EnableControl(UpdateControl control, bool enabled) override;
  void SetProgressRange(int maximum) override;
  void SetProgress(int value) override;
  void ShowRestored() override;
  void HideWindow() override;

  // The window's controls, for tests and screenshots.
  QProgressBar* progressBar() const { return progress_; }
  QLabel* statusLabel() const { return status_; }
  QPushButton* button(UpdateControl control) const;

  void accept() override;  // Enter: nothing
  void reject() override;  // Escape and the close box: hide

 private:
  CFirmwareUpdateDialog& logic_;
  QProgressBar* progress_;
  QLabel* status_;
  QPushButton* start_;
  QPushButton* restart_;
  QPushButton* cancel_;
  QPushButton* hide_;
};

}  // namespace kestrava
