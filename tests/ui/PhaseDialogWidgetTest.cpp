// The phase selection dialog on screen: "Применить" stays disabled until a phase is
// chosen, "Применить" makes the choice the link's phase, and "Отмена" or Escape leave
// the phase as it was.
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "UiTestSupport.h"
#include "link/LinkEngine.h"
#include "link/UiQueue.h"
#include "monitor/CPhaseDialog.h"
#include "ui/PhaseDialogWidget.h"

using kestrava::CPhaseDialog;
using kestrava::PhaseDialogWidget;

// Shows the phase dialog over its real logic and a CLinkEngine that no test connects, then
// compares what the widget showed, what Show() returned and what the engine holds. Show() returns
// only once the dialog has closed, so a test registers its answer with WhenModalOpens, and a limit
// with CloseModalsAfter, before calling it. The callback copies what it sees into locals, because
// a failed QCOMPARE inside a lambda would leave just the lambda and not the test.
class PhaseDialogWidgetTest : public QObject {
  Q_OBJECT

 private slots:
  // The logic is built on the engine and the widget on the logic, so this order is fixed;
  // AttachView then hands the finished widget back to the logic.
  void init() {
    engine = std::make_unique<kestrava::CLinkEngine>(queue);
    dialog = std::make_unique<CPhaseDialog>(*engine);
    widget = std::make_unique<PhaseDialogWidget>(*dialog, nullptr);
    dialog->AttachView(widget.get());
  }

  void cleanup() {
    CancelPendingAnswers();
    // Detach first, so that the logic keeps no pointer to the widget destroyed on the next line;
    // the rest goes in reverse order of construction.
    dialog->AttachView(nullptr);
    widget.reset();
    dialog.reset();
    engine.reset();
  }

  void applyIsDisabledUntilAPhaseIsChosen() {
    QStringList texts;
    // Each flag starts at the value that fails its check below, so a callback that never ran
    // cannot pass for a good result.
    bool applyAtOpening = true, anyChecked = true, applyAfterEnter = true, stillOpenAfterEnter = false;
    bool applyAfterChoice = false;
    WhenModalOpens<PhaseDialogWidget>([&](PhaseDialogWidget* shown) {
      texts << shown->windowTitle() << shown->findChild<QLabel*>()->text();
      for (int phase = 1; phase <= 3; ++phase) texts << shown->phaseButton(phase)->text();
      anyChecked = shown->phaseButton(1)->isChecked() || shown->phaseButton(2)->isChecked() ||
                   shown->phaseButton(3)->isChecked();
      texts << shown->applyButton()->text() << shown->cancelButton()->text();
      applyAtOpening = shown->applyButton()->isEnabled();
      SaveScreenshot(shown, QStringLiteral("phase-dialog"));

      QTest::keyClick(shown, Qt::Key_Return);  // nothing to apply yet
      stillOpenAfterEnter = shown->isVisible();
      applyAfterEnter = shown->applyButton()->isEnabled();

      shown->phaseButton(2)->click();
      applyAfterChoice = shown->applyButton()->isEnabled();
      SaveScreenshot(shown, QStringLiteral("phase-dialog-chosen"));
      shown->applyButton()->click();
    });
    CloseModalsAfter(30000);
    QCOMPARE(dialog->Show(), uint8_t{2});
    QCOMPARE(engine->SelectedPhase(), uint8_t{2});
    QCOMPARE(texts, (QStringList{"Контроль трехфазной системы", "Выберите фазу для установки соединения:", "Фаза L1",
                                 "Фаза L2", "Фаза L3", "Применить", "Отмена"}));
    QVERIFY(!applyAtOpening);
    QVERIFY(!anyChecked);
    QVERIFY(stillOpenAfterEnter);
    QVERIFY(!applyAfterEnter);
    QVERIFY(applyAfterChoice);
  }

  void cancelLeavesThePhase_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Отмена") << false;
    QTest::newRow("Escape") << true;
  }

  void cancelLeavesThePhase() {
    QFETCH(bool, escape);
    WhenModalOpens<PhaseDialogWidget>([&](PhaseDialogWidget* shown) {
      shown->phaseButton(3)->click();
      if (escape) {
        QTest::keyClick(shown, Qt::Key_Escape);
      } else {
        shown->cancelButton()->click();
      }
    });
    CloseModalsAfter(30000);
    // Phase 3 was clicked but not applied, so both the result and the engine stay at 0, no phase:
    // a radio button alone changes nothing outside the dialog.
    QCOMPARE(dialog->Show(), uint8_t{0});
    QCOMPARE(engine->SelectedPhase(), uint8_t{0});
    QVERIFY(!widget->isVisible());
  }

  // Each showing starts afresh: no phase chosen, "Применить" disabled again.
  void reopeningStartsWithoutAChoice() {
    WhenModalOpens<PhaseDialogWidget>([&](PhaseDialogWidget* shown) {
      shown->phaseButton(1)->click();
      shown->applyButton()->click();
    });
    CloseModalsAfter(30000);
    QCOMPARE(dialog->Show(), uint8_t{1});
    bool checked = true, applyEnabled = true;
    WhenModalOpens<PhaseDialogWidget>([&](PhaseDialogWidget* shown) {
      checked = shown->phaseButton(1)->isChecked();
      applyEnabled = shown->applyButton()->isEnabled();
      shown->cancelButton()->click();
    });
    CloseModalsAfter(30000);
    // Cancelling returns 1, the phase applied by the first showing, and not 0: Show() answers with
    // the phase in force even though the buttons come up unchecked.
    QCOMPARE(dialog->Show(), uint8_t{1});
    QVERIFY(!checked);
    QVERIFY(!applyEnabled);
  }

 private:
  // Qt Test uses one object for all the tests, so this queue is shared by them and outlives each
  // engine built on it.
  kestrava::UiQueue queue;
  std::unique_ptr<kestrava::CLinkEngine> engine;
  std::unique_ptr<CPhaseDialog> dialog;
  std::unique_ptr<PhaseDialogWidget> widget;
};

QTEST_MAIN(PhaseDialogWidgetTest)
#include "PhaseDialogWidgetTest.moc"
