// The update window of the desktop program, offscreen, against a live simulator whose
// module 1 sits in its loader: opened from the main window's "Обновление..." for the
// update address, it takes the shipped demo file through the file dialog and the
// confirmation, programs it with its bar moving, reports success and restarts the module.
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include "DesktopFixture.h"
#include "SimProcess.h"
#include "UiTestSupport.h"
#include "startup/SupervisorCore.h"
#include "ui/ConnectionDialogWidget.h"
#include "ui/DesktopProgram.h"
#include "ui/FirmwareUpdateWidget.h"
#include "ui/MainWindow.h"
#include "update/CFirmwareUpdateDialog.h"

using kestrava::ConnectionDialogWidget;
using kestrava::FirmwareUpdateWidget;
using kestrava::MainControl;
using kestrava::StatusList;
using kestrava::UpdateControl;
using kestrava::UpdateState;

namespace {

// How long a box may take to come: the whole update runs before the last one, and the
// machine may be loaded.
constexpr int kAnswerWaitMs = 240000;

FirmwareUpdateWidget* UpdateWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* update = qobject_cast<FirmwareUpdateWidget*>(widget)) return update;
  }
  return nullptr;
}

// Answers the next message box whose text is `text` with the button labelled `button`.
void AnswerBox(const QString& text, const QString& button, QString* seen = nullptr) {
  WhenTrue(
      [text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return box != nullptr && box->text().startsWith(text);
      },
      [button, seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        if (seen != nullptr) *seen = box->text();
        for (QAbstractButton* b : box->buttons()) {
          if (b->text() == button) {
            b->click();
            return;
          }
        }
      },
      kAnswerWaitMs);
}

}  // namespace

class FirmwareUpdateWidgetTest : public QObject, public DesktopFixture {
  Q_OBJECT

 private slots:
  void init() { QVERIFY(Start()); }
  void cleanup() { Stop(); }

  void windowStartsHiddenWithItsTexts() {
    FirmwareUpdateWidget* update = UpdateWindow();
    QVERIFY(update != nullptr);
    QVERIFY(!update->isVisible());
    QCOMPARE(update->windowTitle(), QStringLiteral("Обновление ПО"));
    QCOMPARE(update->button(UpdateControl::StartButton)->text(), QStringLiteral("Обновление"));
    QCOMPARE(update->button(UpdateControl::RestartButton)->text(), QStringLiteral("Перезапуск модуля"));
    QCOMPARE(update->button(UpdateControl::CancelButton)->text(), QStringLiteral("Отмена"));
    QCOMPARE(update->button(UpdateControl::HideButton)->text(), QStringLiteral("Скрыть"));
    QVERIFY(!update->button(UpdateControl::StartButton)->isEnabled());
  }

  void updateOfTheModuleInItsLoader() {
    SimProcess sim({"--modules", "2", "--loader", "1", "--seed", "5"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    kestrava::SupervisorCore& core = program().Core();
    CloseModalsAfter(250000);  // a box nobody answered ends the test instead of hanging it

    WhenModalOpens<ConnectionDialogWidget>([&](ConnectionDialogWidget* dialog) {
      dialog->portEdit()->setText(sim.PortName());
      dialog->confirmButton()->click();
    });
    window()->button(MainControl::ConnectButton)->click();
    QVERIFY(QTest::qWaitFor([&] { return core.MainDialog().IsModulePresent(24); }, 30000));

    // Select the update address's row and press "Обновление...".
    QTreeWidget* modules = window()->list(StatusList::Modules);
    QTreeWidgetItem* row = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
          for (int i = 0; i < modules->topLevelItemCount(); ++i) {
            if (modules->topLevelItem(i)->text(0) == QStringLiteral("Обновление")) row = modules->topLevelItem(i);
          }
          return row != nullptr;
        },
        30000));
    modules->scrollToItem(row);
    modules->horizontalScrollBar()->setValue(0);
    QTest::mouseClick(modules->viewport(), Qt::LeftButton, {}, QPoint(10, modules->visualItemRect(row).center().y()));
    QPushButton* updateButton = window()->button(MainControl::FirmwareUpdateButton);
    QVERIFY(QTest::qWaitFor([&] { return updateButton->isEnabled(); }, 10000));
    updateButton->click();

    FirmwareUpdateWidget* update = UpdateWindow();
    QVERIFY(update != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(update));
    QVERIFY(update->button(UpdateControl::StartButton)->isEnabled());
    QVERIFY(update->button(UpdateControl::RestartButton)->isEnabled());
    QVERIFY(!update->button(UpdateControl::CancelButton)->isEnabled());

    QString fileDialogTitle;
    QStringList filters;
    bool fileTaken = false;
    bool fileAnswered = false;
    WhenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
      fileDialogTitle = dialog->windowTitle();
      filters = dialog->nameFilters();
      fileTaken = ChooseFile(dialog, QStringLiteral(KESTRAVA_DEMO_UPDATE_FILE));
      fileAnswered = true;
    }, kAnswerWaitMs);
    QString confirmation;
    AnswerBox(QStringLiteral("Inverter module firmware 2.04"), QStringLiteral("ОК"), &confirmation);
    kestrava::CFirmwareUpdateDialog& logic = core.FirmwareUpdate();
    bool programmingSeen = false;
    bool programmingLabelSeen = false;
    const auto programming = [&] {
      return logic.State() == UpdateState::Program && logic.Progress() > logic.ProgressMaximum() / 3;
    };
    // The label follows the state at the window's next refresh, which a loaded machine may
    // delay: it is awaited by a check of its own, so that no check waits inside another
    // (which may be running in a modal window's loop).
    const auto programmingLabel = [&] {
      return logic.State() == UpdateState::Program &&
             update->statusLabel()->text().startsWith(QStringLiteral("Обновление ("));
    };
    WhenTrue(programming, [&] {
      programmingSeen = programming();
      QCOMPARE(update->progressBar()->value(), logic.Progress());
      WhenTrue(programmingLabel, [&] {
        programmingLabelSeen = programmingLabel();
        QVERIFY(update->button(UpdateControl::CancelButton)->isEnabled());
        QVERIFY(!update->button(UpdateControl::StartButton)->isEnabled());
        SaveScreenshot(update, QStringLiteral("firmware-update-programming"));
      }, 30000);
    }, kAnswerWaitMs);
    QString success;
    AnswerBox(QStringLiteral("Обновление прошло успешно"), QStringLiteral("ОК"), &success);
    update->button(UpdateControl::StartButton)->click();

    QVERIFY(fileAnswered);
    QVERIFY2(fileTaken, "the file dialog did not take the update file");
    QVERIFY(QTest::qWaitFor([&] { return !success.isEmpty(); }, kAnswerWaitMs));
    QVERIFY(programmingSeen);
    QVERIFY(programmingLabelSeen);
    QCOMPARE(fileDialogTitle, QStringLiteral("Открыть файл обновления"));
    QCOMPARE(filters.first(), QStringLiteral("Файлы обновления (*.loa)"));
    QVERIFY(confirmation.endsWith(QStringLiteral("Вы уверены, что хотите продолжить обновление ПО?\r\nПредыдущие данные будут потеряны.")));
    QVERIFY(QTest::qWaitFor([&] { return logic.IsIdle(); }, 10000));
    QVERIFY(logic.Succeeded());
    QVERIFY(update->isVisible());
    QCOMPARE(update->statusLabel()->text(), QString());
    QVERIFY(update->button(UpdateControl::RestartButton)->isEnabled());

    update->button(UpdateControl::RestartButton)->click();
    QVERIFY(QTest::qWaitFor([&] { return !update->isVisible(); }, 30000));
    QCOMPARE(logic.Module(), -1);
  }

  void escapeHidesAndTheMainWindowBringsItBack() {
    SimProcess sim({"--modules", "1", "--loader", "1"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    kestrava::SupervisorCore& core = program().Core();
    core.Settings().portName = sim.PortName().toStdString();
    WhenModalOpens<ConnectionDialogWidget>([&](ConnectionDialogWidget* dialog) {
      dialog->portEdit()->setText(sim.PortName());
      dialog->confirmButton()->click();
    });
    core.MainDialog().OnConnect();
    QVERIFY(QTest::qWaitFor([&] { return core.MainDialog().IsModulePresent(24); }, 30000));
    core.FirmwareUpdate().OpenFor(24);
    FirmwareUpdateWidget* update = UpdateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(update));
    QTest::keyClick(update, Qt::Key_Return);  // Enter does nothing
    QVERIFY(update->isVisible());
    QTest::keyClick(update, Qt::Key_Escape);
    QVERIFY(!update->isVisible());
    core.FirmwareUpdate().OpenFor(24);
    QVERIFY(update->isVisible());
    update->close();  // the close box hides too
    QVERIFY(!update->isVisible());
  }
};

QTEST_MAIN(FirmwareUpdateWidgetTest)
#include "FirmwareUpdateWidgetTest.moc"
