#pragma once
// The connection dialog on Qt: port name (typed, or chosen among the ports present, in
// an editable list wide enough for a /dev/serial/by-id name), baud rate list, time-out
// in ms and the two start switches, with the confirm and cancel buttons. It shows what CConnectionDialog
// tells it and forwards OK and Cancel (also Escape and the close box) to it. The modem
// group is built but never shown; its two check boxes keep the states they are given.
// UI thread only.

#include <QDialog>

#include "monitor/CConnectionDialog.h"
#include "monitor/ConnectionDialogView.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace kestrava {

class ConnectionDialogWidget : public QDialog, public ConnectionDialogView {
  Q_OBJECT

 public:
  // `logic` must outlive the widget.
  ConnectionDialogWidget(CConnectionDialog& logic, QWidget* parent);

  // Opens the dialog in `mode` and runs it modally; true when confirmed.
  bool Run(CConnectionDialog::Mode mode);

  void SetConfirmText(const std::string& text) override;
  void SetBaudRates(const std::vector<std::string>& entries) override;
  void SetBaudPosition(int position) override;
  int BaudPosition() const override;
  void SetPortName(const std::string& name) override;
  std::string PortName() const override;
  void SetPortChoices(const std::vector<std::string>& ports) override;
  void SetTimeoutText(const std::string& text) override;
  std::string TimeoutText() const override;
  void SetChecked(CheckBox box, bool checked) override;
  bool IsChecked(CheckBox box) const override;
  void SetEnabled(Control control, bool enabled) override;
  void Focus(Control control) override;
  void Close(bool accepted) override;

  // The dialog's controls, for tests and screenshots.
  QLineEdit* portEdit() const;
  QComboBox* portChoice() const { return port_; }
  QComboBox* baudList() const { return baud_; }
  QLineEdit* timeoutEdit() const { return timeout_; }
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* cancelButton() const { return cancel_; }
  QCheckBox* checkBox(CheckBox box) const;
  QGroupBox* modemGroup() const { return modemGroup_; }

  void accept() override;  // the confirm button and Enter
  void reject() override;  // Cancel, Escape and the close box

 private:
  QWidget* ControlWidget(Control control) const;
  // Widens the port list to show its longest entry, the typed name and a usual
  // /dev/serial/by-id name whole.
  void FitPortWidth();

  CConnectionDialog& logic_;
  QComboBox* port_;
  QComboBox* baud_;
  QLineEdit* timeout_;
  QCheckBox* readParameters_;
  QCheckBox* readLog_;
  QGroupBox* modemGroup_;
  QCheckBox* viaModem_;
  QCheckBox* rtsCts_;
  QPushButton* confirm_;
  QPushButton* cancel_;
};

}  // namespace kestrava
