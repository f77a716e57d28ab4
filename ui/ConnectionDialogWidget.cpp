/*
 * Builds the connection dialog's controls and passes values between them and the CConnectionDialog
 * behind it. Run hands this view to the logic, then blocks in the modal event loop. The confirm
 * and cancel actions go to the logic and do not close the dialog by themselves; the loop ends when
 * Close is called. The answer is then read from the logic, not from the dialog's result code.
 * Strings cross the boundary as UTF-8 std::string and become QString here.
 */
#include "ui/ConnectionDialogWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>
#include <algorithm>

#include "app/StringTable.h"
#include "ui/ProgramIcon.h"

namespace kestrava {

namespace {

QString T(StringId id) { return QString::fromStdString(Text(id)); }

// A name as long as the usual USB adapter's under /dev/serial/by-id: the port list has
// room for it at the least.
const char kUsualStableName[] = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

}  // namespace

ConnectionDialogWidget::ConnectionDialogWidget(CConnectionDialog& logic, QWidget* parent)
    : QDialog(parent), logic_(logic) {
  setObjectName(QStringLiteral("connectionDialog"));
  setWindowTitle(T(IDS_CONN_TITLE));
  setWindowIcon(ProgramIcon());
  // CustomizeWindowHint turns off the default title bar hints, so just the title and the close
  // button named here are asked for.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  port_ = new QComboBox(this);
  port_->setObjectName(QStringLiteral("portName"));
  port_->setEditable(true);
  // The name is used as typed; a typed name is not added to the list.
  port_->setInsertPolicy(QComboBox::NoInsert);
  baud_ = new QComboBox(this);
  timeout_ = new QLineEdit(this);
  // The pattern also matches an empty text and sets no upper limit, so a reader of TimeoutText
  // must cope with "" and with very long numbers. The validator restrains typing only;
  // SetTimeoutText can put in any text.
  timeout_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), timeout_));
  readParameters_ = new QCheckBox(T(IDS_CONN_READ_PARAMETERS), this);
  readLog_ = new QCheckBox(T(IDS_CONN_READ_LOG), this);

  auto* group = new QGroupBox(T(IDS_CONN_GROUP), this);
  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel(T(IDS_CONN_PORT_LABEL), group), 0, 0);
  grid->addWidget(port_, 0, 1, 1, 2);
  grid->addWidget(new QLabel(T(IDS_CONN_BAUD_LABEL), group), 1, 0);
  grid->addWidget(baud_, 1, 1, 1, 2);
  grid->addWidget(new QLabel(T(IDS_CONN_TIMEOUT_LABEL), group), 2, 0);
  grid->addWidget(timeout_, 2, 1);
  grid->addWidget(new QLabel(T(IDS_CONN_TIMEOUT_UNIT), group), 2, 2);
  grid->addWidget(readParameters_, 3, 0, 1, 3);
  grid->addWidget(readLog_, 4, 0, 1, 3);
  grid->setColumnStretch(1, 1);

  // The modem settings have no behaviour; the group exists only to hold the states of
  // its two check boxes and is never shown.
  modemGroup_ = new QGroupBox(T(IDS_CONN_MODEM_GROUP), this);
  viaModem_ = new QCheckBox(T(IDS_CONN_VIA_MODEM), modemGroup_);
  rtsCts_ = new QCheckBox(T(IDS_CONN_RTS_CTS), modemGroup_);
  auto* modemGrid = new QGridLayout(modemGroup_);
  modemGrid->addWidget(viaModem_, 0, 0, 1, 2);
  modemGrid->addWidget(rtsCts_, 1, 0, 1, 2);
  // Rows 0 and 1 hold the two check boxes, so the six labelled edits take rows 2 to 7.
  int row = 2;
  for (StringId id : {IDS_CONN_MODEM_INIT, IDS_CONN_MODEM_HANGUP, IDS_CONN_MODEM_CONNECT, IDS_CONN_MODEM_NO_CARRIER,
                      IDS_CONN_MODEM_BUSY, IDS_CONN_MODEM_NO_DIALTONE}) {
    modemGrid->addWidget(new QLabel(T(id), modemGroup_), row, 0);
    modemGrid->addWidget(new QLineEdit(modemGroup_), row, 1);
    ++row;
  }
  modemGroup_->hide();

  confirm_ = new QPushButton(T(IDS_CONN_CONFIRM_TEMPLATE), this);
  confirm_->setDefault(true);
  cancel_ = new QPushButton(T(IDS_CONN_CANCEL), this);
  // Push buttons in a QDialog are auto-default, so a focused Cancel would take over Enter;
  // switching that off keeps Enter on the confirm button.
  cancel_->setAutoDefault(false);
  connect(confirm_, &QPushButton::clicked, this, &ConnectionDialogWidget::accept);
  connect(cancel_, &QPushButton::clicked, this, &ConnectionDialogWidget::reject);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(confirm_);
  buttons->addWidget(cancel_);
  buttons->addStretch(1);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(group, 1);
  layout->addLayout(buttons);
  // The dialog keeps to its layout's size hint: the user cannot resize it, but it grows by itself
  // when FitPortWidth raises the port list's minimum width.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool ConnectionDialogWidget::Run(CConnectionDialog::Mode mode) {
  logic_.Open(*this, mode);
  exec();
  return logic_.Confirmed();
}

void ConnectionDialogWidget::SetConfirmText(const std::string& text) { confirm_->setText(QString::fromStdString(text)); }

// Positions used by SetBaudPosition and BaudPosition are indexes into `entries` in this order.
// Refilling drops the earlier selection, so the position has to be set after the list. With an
// empty list BaudPosition gives -1.
void ConnectionDialogWidget::SetBaudRates(const std::vector<std::string>& entries) {
  baud_->clear();
  for (const std::string& entry : entries) baud_->addItem(QString::fromStdString(entry));
}

void ConnectionDialogWidget::SetBaudPosition(int position) { baud_->setCurrentIndex(position); }

int ConnectionDialogWidget::BaudPosition() const { return baud_->currentIndex(); }

void ConnectionDialogWidget::SetPortName(const std::string& name) {
  port_->setEditText(QString::fromStdString(name));
  FitPortWidth();
}

std::string ConnectionDialogWidget::PortName() const { return port_->currentText().toStdString(); }

void ConnectionDialogWidget::SetPortChoices(const std::vector<std::string>& ports) {
  // Clearing an editable combo box also empties its edit, and the first item added then becomes
  // current and fills it. With "ttyS9" typed and "ttyS0" as the only port, the edit would end up
  // showing "ttyS0" without this saved copy.
  const QString typed = port_->currentText();
  port_->clear();
  for (const std::string& name : ports) port_->addItem(QString::fromStdString(name));
  port_->setEditText(typed);
  FitPortWidth();
}

QLineEdit* ConnectionDialogWidget::portEdit() const { return port_->lineEdit(); }

// The width is worked out anew from the current contents each time, so it can also shrink after a
// long name has gone. It runs when the name or the list is set from code, not on each typed
// character.
void ConnectionDialogWidget::FitPortWidth() {
  const QFontMetrics metrics = port_->fontMetrics();
  int text = std::max(metrics.horizontalAdvance(QLatin1String(kUsualStableName)),
                      metrics.horizontalAdvance(port_->currentText()));
  for (int index = 0; index < port_->count(); ++index) {
    text = std::max(text, metrics.horizontalAdvance(port_->itemText(index)));
  }
  // The frame, the arrow and the edit's margins around the text, as the style draws them.
  QStyleOptionComboBox option;
  option.initFrom(port_);
  option.editable = true;
  // Two average character widths are added as slack, so the longest name does not touch the edit's
  // borders.
  const QSize contents(text + 2 * metrics.averageCharWidth(), metrics.height());
  port_->setMinimumWidth(port_->style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, port_).width());
}

void ConnectionDialogWidget::SetTimeoutText(const std::string& text) {
  timeout_->setText(QString::fromStdString(text));
}

std::string ConnectionDialogWidget::TimeoutText() const { return timeout_->text().toStdString(); }

QCheckBox* ConnectionDialogWidget::checkBox(CheckBox box) const {
  switch (box) {
    case CheckBox::ReadParametersAtStart: return readParameters_;
    case CheckBox::ReadLogAtStart: return readLog_;
    case CheckBox::ViaModem: return viaModem_;
    case CheckBox::RtsCts: return rtsCts_;
  }
  // Every enumerator returns above; this line gives a value outside the enumeration a non-null
  // result, since callers use the pointer unchecked.
  return readParameters_;
}

void ConnectionDialogWidget::SetChecked(CheckBox box, bool checked) { checkBox(box)->setChecked(checked); }

bool ConnectionDialogWidget::IsChecked(CheckBox box) const { return checkBox(box)->isChecked(); }

// Maps just the controls that can be enabled or focused; the hidden modem check boxes are reached
// through checkBox instead.
QWidget* ConnectionDialogWidget::ControlWidget(Control control) const {
  switch (control) {
    case Control::PortName: return port_;
    case Control::BaudRate: return baud_;
    case Control::Timeout: return timeout_;
    case Control::ReadParametersAtStart: return readParameters_;
    case Control::ReadLogAtStart: return readLog_;
  }
  return port_;
}

void ConnectionDialogWidget::SetEnabled(Control control, bool enabled) { ControlWidget(control)->setEnabled(enabled); }

void ConnectionDialogWidget::Focus(Control control) {
  QWidget* widget = ControlWidget(control);
  widget->setFocus(Qt::OtherFocusReason);
  // Selecting the whole text lets the next keystroke replace it. The cast succeeds for the
  // time-out edit only; the port is a combo box, so its inner line edit is handled separately
  // below.
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->selectAll();
  if (widget == port_) port_->lineEdit()->selectAll();
}

// Calls done directly because accept and reject are overridden to forward to the logic, so using
// them here would send the action back to it instead of ending the dialog.
void ConnectionDialogWidget::Close(bool accepted) { QDialog::done(accepted ? QDialog::Accepted : QDialog::Rejected); }

void ConnectionDialogWidget::accept() { logic_.OnConfirm(); }

// QDialog routes Escape and the close box through this virtual method, so they too leave the
// dialog open unless Close gets called.
void ConnectionDialogWidget::reject() { logic_.OnCancel(); }

}  // namespace kestrava
