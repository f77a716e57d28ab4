// The connection dialog on screen: its defaults, the ports it offers, the time-out limits
// with the validation message, the two modes, and the modem group that is never shown.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "UiTestSupport.h"
#include "link/ConnectionSettings.h"
#include "monitor/CConnectionDialog.h"
#include "ui/ConnectionDialogWidget.h"
#include "ui/QtPrompt.h"

using kestrava::CConnectionDialog;
using kestrava::ConnectionDialogView;
using kestrava::ConnectionDialogWidget;
using CheckBox = kestrava::ConnectionDialogView::CheckBox;

namespace {

// Lists the entries in box order, so a comparison with an expected list fails on a wrong order or
// an extra entry as well as on a missing one.
QStringList Entries(QComboBox* box) {
  QStringList entries;
  for (int i = 0; i < box->count(); ++i) entries << box->itemText(i);
  return entries;
}

}  // namespace

// Run holds the test until the dialog closes, so each test first registers what to do in the
// opened dialog and calls Run afterwards. The registered answer copies what it sees into locals,
// and the checks come after Run: a failing QVERIFY inside the lambda would leave only the lambda,
// before the click that closes the dialog.
class ConnectionDialogWidgetTest : public QObject {
  Q_OBJECT

 private slots:
  // The blank settings (baud rate 0, time-out 0, empty port name) differ from what the dialog
  // shows by default (4800, 500, COM1), so a test can tell copied values from untouched ones.
  void init() {
    settings = {};
    dialog = std::make_unique<CConnectionDialog>(settings, prompt);
  }
  // An answer still waiting after a failed test refers to locals of that test, so it is cancelled
  // before it could run during the next one.
  void cleanup() {
    CancelPendingAnswers();
    dialog.reset();
  }

  void firstOpeningShowsTheDefaults() {
    QString port, baud, timeout, confirm;
    QStringList bauds;
    // Each flag starts as the opposite of what is expected below, so the checks also fail when the
    // answer never ran.
    bool readParameters = false, readLog = true, modemShown = true;
    WhenModalOpens<ConnectionDialogWidget>([&](ConnectionDialogWidget* widget) {
      port = widget->portEdit()->text();
      baud = widget->baudList()->currentText();
      bauds = Entries(widget->baudList());
      timeout = widget->timeoutEdit()->text();
      confirm = widget->confirmButton()->text();
      readParameters = widget->checkBox(CheckBox::ReadParametersAtStart)->isChecked();
      readLog = widget->checkBox(CheckBox::ReadLogAtStart)->isChecked();
      modemShown = widget->modemGroup()->isVisible();
      SaveScreenshot(widget, QStringLiteral("connection-dialog"));
      widget->cancelButton()->click();
    });
    ConnectionDialogWidget widget(*dialog, nullptr);
    QVERIFY(!widget.Run(CConnectionDialog::Mode::Connect));
    QCOMPARE(widget.windowTitle(), QStringLiteral("Подключение"));
    QCOMPARE(port, QStringLiteral("COM1"));
    QCOMPARE(baud, QStringLiteral("4800"));
    QCOMPARE(bauds, (QStringList{"1200", "2400", "4800"}));
    QCOMPARE(timeout, QStringLiteral("500"));
    QCOMPARE(confirm, QStringLiteral("Соединить"));
    QVERIFY(readParameters);
    QVERIFY(!readLog);
    QVERIFY(!modemShown);
    QCOMPARE(settings.baudRate, 0);  // cancelled: nothing copied
  }

  void portListOffersThePortsPresent_data() { AddFontFactorRows(); }

  // The port name is an editable list of the ports present: the default stays typed as
  // it is, a long /dev/serial/by-id name shows whole, and the entry chosen is the port.
  void portListOffersThePortsPresent() {
    QFETCH(double, fontFactor);
    // The font changes before the widget is built, so the dialog is laid out for the scaled size
    // from the beginning.
    const QFont normal = QApplication::font();
    QFont font = normal;
    font.setPointSizeF(normal.pointSizeF() * fontFactor);
    QApplication::setFont(font);
    const QString stable = QStringLiteral("/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller_D-if00-port0");
    // The test supplies the ports itself, so the result does not depend on the devices of the
    // machine it runs on.
    dialog->SetPortLister([&] { return std::vector<std::string>{stable.toStdString(), "/dev/ttyUSB0", "/dev/ttyS0"}; });
    QString typed;
    QStringList offered;
    bool wholeName = false;
    WhenModalOpens<ConnectionDialogWidget>([&](ConnectionDialogWidget* widget) {
      // Read before entry 0 is chosen below, because that choice replaces the text in the field.
      typed = widget->portEdit()->text();
      offered = Entries(widget->portChoice());
      widget->portChoice()->setCurrentIndex(0);
      const QLineEdit* edit = widget->portEdit();
      // Both widths are in pixels, measured while the dialog is on screen. The comparison is
      // strict: a name exactly as wide as the field's inner area counts as cut off.
      wholeName = edit->fontMetrics().horizontalAdvance(stable) < edit->contentsRect().width();
      SaveScreenshot(widget, fontFactor == 1.0 ? QStringLiteral("connection-dialog-by-id")
                                               : QStringLiteral("connection-dialog-by-id-font-150"));
      widget->confirmButton()->click();
    });
    ConnectionDialogWidget widget(*dialog, nullptr);
    const bool confirmed = widget.Run(CConnectionDialog::Mode::Connect);
    // The normal font returns before the first check, since a failing check leaves the function at
    // once and the later tests would run with the scaled font.
    QApplication::setFont(normal);
    QVERIFY(confirmed);
    QCOMPARE(typed, QStringLiteral("COM1"));
    QCOMPARE(offered, (QStringList{stable, QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyS0")}));
    QVERIFY(wholeName);
    QCOMPARE(QString::fromStdString(settings.portName), stable);
  }

  // Both limits belong to the range: 500 and 5000 pass, while their neighbours 499 and 5001 do
  // not.
  void timeoutLimits_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("499 refused") << QStringLiteral("499") << false;
    QTest::newRow("500 accepted") << QStringLiteral("500") << true;
    QTest::newRow("5000 accepted") << QStringLiteral("5000") << true;
    QTest::newRow("5001 refused") << QStringLiteral("5001") << false;
    QTest::newRow("empty refused") << QString() << false;
  }

  // A refused time-out shows the validation message and keeps the dialog open with the
  // focus in the time-out; the test then cancels it.
  void timeoutLimits() {
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QStringList messages;
    WhenModalOpens<ConnectionDialogWidget>([&](ConnectionDialogWidget* widget) {
      widget->timeoutEdit()->clear();
      QTest::keyClicks(widget->timeoutEdit(), typed);
      // Registered before the confirm button is clicked, because a refused value opens the message
      // box from within that click.
      WhenModalOpens<QMessageBox>([&](QMessageBox* box) {
        messages << box->text();
        box->buttons().front()->click();
      });
      // Once the message is answered and the dialog is back in front with the focus in
      // the time-out, cancel it.
      WhenTrue([&messages, widget] {
        // For an accepted value messages stays empty, so the condition stops at its first part and
        // the dialog is closed by its confirm button alone.
        return !messages.isEmpty() && QApplication::activeModalWidget() == widget &&
               widget->focusWidget() == widget->timeoutEdit();
      }, [widget] { widget->cancelButton()->click(); });
      widget->confirmButton()->click();
    });
    // A fallback for when an expected window or focus never comes: the dialog is closed, so Run
    // returns and the checks fail instead of the test hanging.
    CloseModalsAfter(30000);
    ConnectionDialogWidget widget(*dialog, nullptr);
    const bool confirmed = widget.Run(CConnectionDialog::Mode::Connect);
    QCOMPARE(confirmed, accepted);
    if (accepted) {
      QVERIFY(messages.isEmpty());
      QCOMPARE(settings.timeoutMs, typed.toInt());
      // Confirming copies every field, so the untouched baud rate and port arrive in the settings
      // with their defaults.
      QCOMPARE(settings.baudRate, 4800);
      QCOMPARE(QString::fromStdString(settings.portName), QStringLiteral("COM1"));
    } else {
      QCOMPARE(messages, QStringList{QStringLiteral("Введите целое число от 500 до 5000.")});
      QCOMPARE(widget.focusWidget(), widget.timeoutEdit());
      // The refused text is left selected, so the user's next key replaces it: after 499 the
      // selection reads "499".
      QCOMPARE(widget.timeoutEdit()->selectedText(), typed);
      QCOMPARE(settings.timeoutMs, 0);
    }
  }

  // Letters never reach the time-out: the field takes digits only.
  void timeoutTakesDigitsOnly() {
    QString shown;
    WhenModalOpens<ConnectionDialogWidget>([&](ConnectionDialogWidget* widget) {
      widget->timeoutEdit()->clear();
      // The keys arrive one by one and each unfit character is dropped alone: the x, the minus
      // sign and the space go, and 1, 2, 0, 0 remain as 1200.
      QTest::keyClicks(widget->timeoutEdit(), QStringLiteral("1x2-0 0"));
      shown = widget->timeoutEdit()->text();
      widget->cancelButton()->click();
    });
    ConnectionDialogWidget widget(*dialog, nullptr);
    widget.Run(CConnectionDialog::Mode::Connect);
    QCOMPARE(shown, QStringLiteral("1200"));
  }

  // While connected only the time-out can change; the rest is shown greyed.
  void useModeEnablesOnlyTheTimeout() {
    QString confirm;
    // Again the opposite of the expected values: four fields must turn out disabled and only the
    // time-out enabled.
    bool portEnabled = true, baudEnabled = true, parametersEnabled = true, logEnabled = true, timeoutEnabled = false;
    WhenModalOpens<ConnectionDialogWidget>([&](ConnectionDialogWidget* widget) {
      confirm = widget->confirmButton()->text();
      portEnabled = widget->portEdit()->isEnabled();
      baudEnabled = widget->baudList()->isEnabled();
      parametersEnabled = widget->checkBox(CheckBox::ReadParametersAtStart)->isEnabled();
      logEnabled = widget->checkBox(CheckBox::ReadLogAtStart)->isEnabled();
      timeoutEnabled = widget->timeoutEdit()->isEnabled();
      widget->timeoutEdit()->clear();
      QTest::keyClicks(widget->timeoutEdit(), QStringLiteral("2000"));
      widget->confirmButton()->click();
    });
    ConnectionDialogWidget widget(*dialog, nullptr);
    // No link is opened here; the mode given to Run is enough to grey the other fields.
    QVERIFY(widget.Run(CConnectionDialog::Mode::Use));
    QCOMPARE(confirm, QStringLiteral("Использовать"));
    QVERIFY(!portEnabled);
    QVERIFY(!baudEnabled);
    QVERIFY(!parametersEnabled);
    QVERIFY(!logEnabled);
    QVERIFY(timeoutEnabled);
    QCOMPARE(settings.timeoutMs, 2000);
  }

  // Escape is Cancel: nothing is copied, and the next opening shows the old values.
  void escapeCancels() {
    WhenModalOpens<ConnectionDialogWidget>([&](ConnectionDialogWidget* widget) {
      // A changed port makes the cancel visible: had Escape copied it, the second opening would
      // show this name instead of COM1.
      widget->portEdit()->setText(QStringLiteral("/dev/ttyUSB0"));
      QTest::keyClick(widget, Qt::Key_Escape);
    });
    {
      // The inner scope destroys this widget before the second one is made, so the second can only
      // show what the dialog logic kept.
      ConnectionDialogWidget widget(*dialog, nullptr);
      QVERIFY(!widget.Run(CConnectionDialog::Mode::Connect));
    }
    QString port;
    // Registered only after the first dialog has closed, so that it answers the second opening and
    // not the first.
    WhenModalOpens<ConnectionDialogWidget>([&](ConnectionDialogWidget* widget) {
      port = widget->portEdit()->text();
      widget->cancelButton()->click();
    });
    ConnectionDialogWidget widget(*dialog, nullptr);
    widget.Run(CConnectionDialog::Mode::Connect);
    QCOMPARE(port, QStringLiteral("COM1"));
    // COM1 on screen is only the dialog's default; without a confirmation it does not reach the
    // settings.
    QVERIFY(settings.portName.empty());
  }

 private:
  // Members are destroyed in reverse order, so the dialog, built on the prompt and the settings,
  // has to stay declared after both.
  kestrava::QtPrompt prompt;
  kestrava::ConnectionSettings settings;
  std::unique_ptr<CConnectionDialog> dialog;
};

// Supplies main() with the QApplication the widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ConnectionDialogWidgetTest)
#include "ConnectionDialogWidgetTest.moc"
