// The password window, the password change dialog, the module control window and the
// module information window on screen, in the desktop program against a live simulator.
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include "DesktopFixture.h"
#include "SimProcess.h"
#include "UiTestSupport.h"
#include "ui/ChangePasswordDialogWidget.h"
#include "ui/DesktopProgram.h"
#include "ui/MainWindow.h"
#include "ui/ModuleControlWindow.h"
#include "ui/ModuleInfoWindow.h"
#include "ui/PasswordWindow.h"

using kestrava::ChangePasswordControl;
using kestrava::ChangePasswordDialogWidget;
using kestrava::MainControl;
using kestrava::ModuleControlButton;
using kestrava::StatusList;

namespace {

// Typed into the password window, then compared both with the text drawn on screen, which must
// differ from it, and with the password the program holds, which must equal it.
const QString kSecret = QStringLiteral("Secret7");

}  // namespace

// Drives the program's service windows with simulated clicks and keys, then checks both the
// widgets and the logic objects behind them. Each test gets its own program from init() and
// cleanup(); a simulator, where one is used, is a local of the test and so is killed before
// cleanup() stops the program. Modal dialogs block the call that opens them, so their handlers are
// registered beforehand and leave their findings in locals that are checked afterwards.
class ServiceWindowsTest : public QObject, public DesktopFixture {
  Q_OBJECT

 private:
  // Selects the module list's row of `name` as a user would, once the row is there.
  bool SelectModule(const QString& name) {
    QTreeWidget* list = window()->list(StatusList::Modules);
    QTreeWidgetItem* item = nullptr;
    // Rows arrive while the event loop runs, so each poll looks the name up again; the captured
    // item keeps the last result for use after the wait.
    if (!QTest::qWaitFor(
            [&] {
              const auto found = list->findItems(name, Qt::MatchExactly, 0);
              item = found.isEmpty() ? nullptr : found.first();
              return item != nullptr;
            },
            30000))
      return false;
    // visualItemRect() is in viewport coordinates, so the row has to be scrolled into view first
    // or the click would land outside the viewport.
    list->scrollToItem(item);
    // Scrolling to the item may also move the list sideways; back at 0, x = 10 lies near the left
    // edge of the first column.
    list->horizontalScrollBar()->setValue(0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, list->visualItemRect(item).center().y()));
    return program().Core().MainDialog().SelectedUnit() >= 0;
  }

 private slots:
  // When init() fails, Qt Test skips the test function, so no test runs against a program that did
  // not start.
  void init() { QVERIFY(Start()); }
  void cleanup() { Stop(); }

  void passwordWindowNeverShowsThePassword() {
    SimProcess sim({"--modules", "1"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    QVERIFY(ConnectTo(sim.PortName()));
    kestrava::PasswordWindow* shown = program().Password();
    QVERIFY(!shown->isVisible());
    window()->button(MainControl::PasswordButton)->click();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QCOMPARE(shown->windowTitle(), QStringLiteral("Введите пароль"));
    QCOMPARE(shown->prompt()->text(), QStringLiteral("Если система инвертора защищена паролем, Вы можете ввести его ниже"));
    // The clear box goes with a held password: hidden on this first opening, visible on the
    // second, after OK has stored one.
    QVERIFY(!shown->clearBox()->isVisible());
    QTest::keyClicks(shown->edit(), kSecret);
    QCOMPARE(shown->edit()->echoMode(), QLineEdit::Password);
    // displayText() is what the edit draws, whereas text() would return the real characters even
    // when masked.
    QVERIFY(shown->edit()->displayText() != kSecret);
    SaveScreenshot(shown, QStringLiteral("password-window"));
    shown->okButton()->click();
    QVERIFY(!shown->isVisible());
    QCOMPARE(QString::fromStdString(program().Core().PasswordWindow().Held().Text()), kSecret);
    QVERIFY(shown->edit()->text().isEmpty());  // the hidden window keeps no copy

    window()->button(MainControl::PasswordButton)->click();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QVERIFY(shown->clearBox()->isVisible());
    QCOMPARE(shown->clearBox()->text(), QStringLiteral("Очистить пароль в памяти Kestrava"));
    QVERIFY(shown->edit()->displayText() != kSecret);
    SaveScreenshot(shown, QStringLiteral("password-window-held"));
    // Ticking the box disables the edit, and OK then empties the held password instead of storing
    // a new one.
    shown->clearBox()->click();
    QVERIFY(!shown->edit()->isEnabled());
    shown->okButton()->click();
    QVERIFY(program().Core().PasswordWindow().Held().Empty());

    // The same window opened by the logic rather than by the button; only the prompt tells the
    // user that an operation asked for the password.
    program().Core().PasswordWindow().OpenRequired();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QCOMPARE(shown->prompt()->text(), QStringLiteral("Эта операция требует пароль. Введите его ниже и повторите ввод."));
    SaveScreenshot(shown, QStringLiteral("password-window-required"));
    QTest::keyClick(shown, Qt::Key_Escape);
    QVERIFY(!shown->isVisible());
  }

  void changeDialogTakesThePasswordsFromHiddenEdits() {
    // Flags carry the results out because a QVERIFY inside the handler would return only from the
    // handler. If it never runs, disabledWhenOff stays false and the test fails.
    bool disabledWhenOff = false, echoHidden = true;
    WhenModalOpens<ChangePasswordDialogWidget>([&](ChangePasswordDialogWidget* dialog) {
      using C = ChangePasswordControl;
      for (C edit : {C::OldEdit, C::NewEdit, C::ConfirmEdit})
        echoHidden = echoHidden && dialog->edit(edit)->echoMode() == QLineEdit::Password;
      QTest::keyClicks(dialog->edit(C::OldEdit), QStringLiteral("old1"));
      QTest::keyClicks(dialog->edit(C::NewEdit), QStringLiteral("New2"));
      QTest::keyClicks(dialog->edit(C::ConfirmEdit), QStringLiteral("New2"));
      SaveScreenshot(dialog, QStringLiteral("change-password-dialog"));
      // Protection off greys out the new password and its rules but leaves the old password
      // editable. The second click below turns protection on again, and the text typed earlier
      // must survive both.
      dialog->protectBox()->click();
      disabledWhenOff = !dialog->edit(C::NewEdit)->isEnabled() && !dialog->label(C::Rules)->isEnabled() &&
                        dialog->edit(C::OldEdit)->isEnabled();
      SaveScreenshot(dialog, QStringLiteral("change-password-dialog-protection-off"));
      dialog->protectBox()->click();
      dialog->setButton()->click();
    });
    // Run() returns only when the dialog has closed, so this and the handler above must be in
    // place before it.
    CloseModalsAfter(30000);
    kestrava::CChangePasswordDialog& logic = program().Core().ChangePasswordDialog();
    QVERIFY(logic.Run());
    QVERIFY(echoHidden);
    QVERIFY(disabledWhenOff);
    std::string oldPassword, newPassword;
    logic.TakeOldPassword(oldPassword);
    logic.TakeNewPassword(newPassword);
    QCOMPARE(oldPassword, std::string("old1"));
    QCOMPARE(newPassword, std::string("New2"));
    QVERIFY(program().ChangePassword()->edit(ChangePasswordControl::NewEdit)->text().isEmpty());
  }

  void moduleControlAndInformation() {
    SimProcess sim({"--modules", "2"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    QVERIFY(ConnectTo(sim.PortName()));
    QVERIFY(SelectModule(QStringLiteral("Модуль 2")));
    // The button follows the selection with a delay, and a click on a disabled button does
    // nothing, hence the wait.
    QVERIFY(QTest::qWaitFor([&] { return window()->button(MainControl::ModuleControlButton)->isEnabled(); }, 20000));
    window()->button(MainControl::ModuleControlButton)->click();
    kestrava::ModuleControlWindow* control = program().ModuleControl();
    QVERIFY(QTest::qWaitForWindowExposed(control));
    QCOMPARE(control->windowTitle(), QStringLiteral("Управление модулем - Модуль 2"));
    QVERIFY(!control->button(ModuleControlButton::ClearLog)->isVisible());
    QVERIFY(control->button(ModuleControlButton::Connect)->isEnabled());
    SaveScreenshot(control, QStringLiteral("module-control"));

    control->button(ModuleControlButton::Information)->click();
    kestrava::ModuleInfoWindow* info = program().ModuleInfo();
    // The window may take long to appear after the click, so visibility gets 30 seconds first;
    // qWaitForWindowExposed() alone gives up after 5 by default.
    QVERIFY(QTest::qWaitFor([&] { return info->isVisible(); }, 30000));
    QVERIFY(QTest::qWaitForWindowExposed(info));
    QCOMPARE(info->windowTitle(), QStringLiteral("Характеристики модуля"));
    // value() yields an empty string for a line that is not there, so a short text fails the
    // comparison instead of reading past the list.
    const QStringList lines = info->edit()->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("Информация для Модуль 2."));
    QVERIFY(lines.value(7).startsWith(QStringLiteral("Расширения: Параллель")));
    QVERIFY(info->edit()->isReadOnly());
    info->resize(520, 320);
    // The edit keeps a margin of 5 on each side: 520 - 10 = 510 wide and 320 - 10 = 310 high.
    QVERIFY(QTest::qWaitFor([&] { return info->edit()->geometry() == QRect(5, 5, 510, 310); }, 5000));
    SaveScreenshot(info, QStringLiteral("module-info"));
    // Asks for less than the minimum; the window must stay at least 160 by 120.
    info->resize(100, 50);
    QVERIFY(QTest::qWaitFor([&] { return info->width() >= 160 && info->height() >= 120; }, 5000));

    QString question;
    WhenModalOpens<QMessageBox>([&](QMessageBox* box) {
      question = box->text();
      SaveScreenshot(box, QStringLiteral("module-control-question"));
      // Declines the question; reject() covers a box without a Cancel button, so the click that
      // opened it can return.
      box->button(QMessageBox::Cancel) != nullptr ? box->button(QMessageBox::Cancel)->click() : box->reject();
    });
    CloseModalsAfter(30000);
    control->button(ModuleControlButton::Disconnect)->click();
    // The match is exact, including the two spaces before the last word.
    QCOMPARE(question, QStringLiteral("Вы действительно хотите отключить выход  инвертора?"));
    QTest::keyClick(control, Qt::Key_Escape);
    QVERIFY(!control->isVisible());
  }
};

// Widgets need the application object this macro creates; the moc include must follow because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(ServiceWindowsTest)
#include "ServiceWindowsTest.moc"
