#pragma once
// The phase selection dialog on Qt: a prompt, the radio buttons of the three phases,
// "Применить" and "Отмена". It shows what CPhaseDialog tells it and forwards every click
// to it; Escape counts as "Отмена". A modal frame with a caption and no close box.
// UI thread only.

#include <QDialog>

#include "monitor/PhaseDialogView.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;

namespace kestrava {

class CPhaseDialog;

class PhaseDialogWidget : public QDialog, public PhaseDialogView {
  Q_OBJECT

 public:
  // `logic` must outlive the widget; the widget does not attach itself.
  PhaseDialogWidget(CPhaseDialog& logic, QWidget* parent);

  void SetControlText(PhaseControl control, const std::string& text) override;
  void ClearPhaseChoice() override;
  void EnableApply(bool enabled) override;
  void RunModal() override;
  void EndDialog() override;

  // The dialog's controls, for tests and screenshots.
  QRadioButton* phaseButton(int phase) const;  // 1 .. 3
  QPushButton* applyButton() const { return apply_; }
  QPushButton* cancelButton() const { return cancel_; }

  void accept() override;  // "Применить" and Enter
  void reject() override;  // "Отмена" and Escape

 private:
  CPhaseDialog& logic_;
  QLabel* prompt_;
  QButtonGroup* phases_;
  QRadioButton* phaseButtons_[3];
  QPushButton* apply_;
  QPushButton* cancel_;
};

}  // namespace kestrava
