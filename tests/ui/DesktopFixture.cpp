/*
 * Builds a complete desktop program for a GUI test, drives its main window through clicks and
 * takes it down again. Start has the program create its window through a factory that also notes
 * the window's address; the program owns the window, and End clears the address along with it. The
 * helpers that use the window therefore need a successful Start first. They wait with qWaitFor,
 * which keeps events running so the program can go on working meanwhile.
 */
#include "DesktopFixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "UiTestSupport.h"
#include "params/CParameterBar.h"
#include "ui/ConnectionDialogWidget.h"
#include "ui/LogWindow.h"
#include "ui/MainWindow.h"

using kestrava::CMainDialog;
using kestrava::DesktopProgram;
using kestrava::LogWindow;
using kestrava::MainControl;
using kestrava::MainWindow;
using kestrava::StatusList;

DesktopFixture::DesktopFixture(DesktopProgram::WindowFactory makeWindow)
    : makeWindow_(std::move(makeWindow)), defaultFont_(QApplication::font()) {}

bool DesktopFixture::Start(const std::function<void(DesktopProgram&)>& beforeStart) {
  End();
  program_ = std::make_unique<DesktopProgram>([this](CMainDialog& logic) {
    std::unique_ptr<MainWindow> made = makeWindow_ ? makeWindow_(logic) : std::make_unique<MainWindow>(logic);
    // Noted before ownership passes to the program, because the wait for the window and the
    // helpers need it later.
    window_ = made.get();
    return made;
  });
  if (beforeStart) beforeStart(*program_);
  program_->Start();
  if (!QTest::qWaitForWindowExposed(window_)) return false;
  // A test may start several programs, as StartAtFontScale does, but the recording is switched on
  // once until the next Stop.
  if (!recordingModals_) {
    RecordModals();
    recordingModals_ = true;
  }
  return true;
}

void DesktopFixture::End() {
  program_.reset();
  window_ = nullptr;
}

void DesktopFixture::Stop() {
  CancelPendingAnswers();
  recordingModals_ = false;
  // Printed before the list is cleared, which keeps one test's windows out of the next test's
  // output.
  if (QTest::currentTestFailed()) PrintSeenModals();
  SeenModals().clear();
  End();
  if (QApplication::font() != defaultFont_) QApplication::setFont(defaultFont_);
}

// Scales from the stored default and not from the current font, so calls do not add up: 1.5 twice
// still gives 1.5 times the default.
void DesktopFixture::ScaleFont(double factor) {
  QFont font = defaultFont_;
  font.setPointSizeF(font.pointSizeF() * factor);
  QApplication::setFont(font);
}

bool DesktopFixture::StartAtFontScale(double factor) {
  End();
  ScaleFont(factor);
  return Start();
}

bool DesktopFixture::ConnectTo(const QString& port) {
  bool dialogSeen = false;
  WhenModalOpens<kestrava::ConnectionDialogWidget>([&](kestrava::ConnectionDialogWidget* dialog) {
    dialogSeen = true;
    dialog->portEdit()->setText(port);
    dialog->confirmButton()->click();
  });
  // The answer and this fallback are set before the click, which returns only when the modal
  // dialog has closed. If no dialog came, the result is false without the 20-second wait.
  CloseModalsAfter(30000);
  window_->button(MainControl::ConnectButton)->click();
  return dialogSeen && QTest::qWaitFor([&] { return StateText() == QStringLiteral("Состояние: Соединен"); }, 20000);
}

QString DesktopFixture::StateText() const {
  return qobject_cast<QLabel*>(window_->control(MainControl::StatusText))->text();
}

bool DesktopFixture::WaitForLists(int modules) const {
  return QTest::qWaitFor(
      [&] {
        QTreeWidget* list = window_->list(StatusList::Modules);
        // Row 0 is the system's, hence the extra one: for two modules the list needs three rows,
        // and column 22 is checked in rows 1 and 2 only.
        if (list->topLevelItemCount() != modules + 1 || window_->list(StatusList::Bypass)->topLevelItemCount() != 1)
          return false;
        for (int row = 1; row < list->topLevelItemCount(); ++row)
          if (list->topLevelItem(row)->text(22).isEmpty()) return false;
        return true;
      },
      30000);
}

LogWindow* DesktopFixture::OpenLogOf(const QString& name) {
  QTreeWidget* modules = window_->list(StatusList::Modules);
  const bool listed =
      QTest::qWaitFor([&] { return !modules->findItems(name, Qt::MatchExactly, 0).isEmpty(); }, 30000);
  if (!listed) return nullptr;
  // Counted before the click, so a log window that was already open is not returned as the new
  // one.
  const int before = static_cast<int>(window_->findChildren<LogWindow*>().size());
  QTreeWidgetItem* item = modules->findItems(name, Qt::MatchExactly, 0).front();
  modules->setCurrentItem(item);
  // Whether setCurrentItem also selects the row depends on the list's selection mode, so it is
  // selected explicitly.
  item->setSelected(true);
  window_->button(MainControl::LogButton)->click();
  const auto opened = window_->findChildren<LogWindow*>();
  return static_cast<int>(opened.size()) > before ? opened.back() : nullptr;
}

bool DesktopFixture::Tracing(const LogWindow* log) {
  return log->windowTitle().endsWith(QStringLiteral(" - Трассировка новых событий"));
}

bool DesktopFixture::ReadWhole(kestrava::CParameterBar& bar) {
  return QTest::qWaitFor(
      [&] {
        return bar.State() == kestrava::BarState::Ready && bar.Status() == kestrava::ValuesStatus::Consistent;
      },
      60000);
}
