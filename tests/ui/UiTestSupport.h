#pragma once
// Small helpers of the GUI tests: answering a modal window from inside its own event
// loop, the rows of a test run at two fonts, and writing screenshots to the build tree.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

// Runs `action` once `condition` holds, checked every few milliseconds from whatever
// event loop runs (also a modal window's own exec). After a generous wait it runs
// `action` anyway, so that a condition that never comes fails the test's checks
// instead of hanging it.
// The pending answers belong to the running test: its cleanup() cancels those left over
// with CancelPendingAnswers, so that none reaches into the next test.
inline QObject& PendingAnswers() {
  static QObject holder;
  return holder;
}

inline void CancelPendingAnswers() {
  for (QTimer* poll : PendingAnswers().findChildren<QTimer*>()) delete poll;
}

inline void WhenTrue(std::function<bool()> condition, std::function<void()> action, int giveUpMs = 20000) {
  auto* poll = new QTimer(&PendingAnswers());
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  QObject::connect(poll, &QTimer::timeout, [poll, condition, action, started, giveUpMs] {
    if (!condition() && started->elapsed() < giveUpMs) return;
    poll->stop();
    poll->deleteLater();
    action();
  });
  poll->start(10);
}

// Runs `action` on the modal window of type T as soon as one is open; gives up (without
// running it) after a generous wait, so that a window that never opens fails the test.
template <typename T>
void WhenModalOpens(std::function<void(T*)> action, int giveUpMs = 20000) {
  WhenTrue([] { return qobject_cast<T*>(QApplication::activeModalWidget()) != nullptr; },
           [action] {
             if (T* window = qobject_cast<T*>(QApplication::activeModalWidget())) action(window);
           },
           giveUpMs);
}

// Chooses `path` in an open file dialog and accepts it, as a user typing the name would;
// false (with the dialog rejected, so that no nested loop is left waiting) when the dialog
// did not take it. The dialog puts a chosen name into its name field only while that
// field has no focus, and the field gains focus when the window is activated, a moment
// that depends on the machine's load: the focus is taken off it first.
inline bool ChooseFile(QFileDialog* dialog, const QString& path) {
  if (QWidget* focused = dialog->focusWidget()) focused->clearFocus();
  dialog->selectFile(path);
  static_cast<QDialog*>(dialog)->accept();  // the file dialog's own, which checks the name
  if (!dialog->isVisible()) return dialog->result() == QDialog::Accepted;
  dialog->reject();
  return false;
}

// Closes whatever modal window is still open after `ms`, so that a test whose answer
// went wrong ends instead of hanging in a nested loop.
inline void CloseModalsAfter(int ms) {
  auto* timer = new QTimer(&PendingAnswers());
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, [] {
    for (int i = 0; i < 5; ++i) {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    }
  });
  timer->start(ms);
}

// Records every modal window the running test sees (its type, title and, for a message
// box, its text), so that a failing test can say what the program asked it. Checked from
// whatever event loop runs, like the answers; the record lasts until cleared.
inline QStringList& SeenModals() {
  static QStringList seen;
  return seen;
}

inline void RecordModals() {
  auto* poll = new QTimer(&PendingAnswers());
  auto last = std::make_shared<QString>();
  QObject::connect(poll, &QTimer::timeout, [last] {
    QWidget* modal = QApplication::activeModalWidget();
    QString entry;
    if (modal != nullptr) {
      entry = QString::fromLatin1(modal->metaObject()->className()) + QStringLiteral(" \"") + modal->windowTitle() +
              QLatin1Char('"');
      if (auto* box = qobject_cast<QMessageBox*>(modal)) entry += QStringLiteral(": ") + box->text();
    }
    if (entry == *last) return;
    *last = entry;
    if (!entry.isEmpty()) SeenModals().append(entry);
  });
  poll->start(10);
}

// Prints the modal windows recorded (and forgets them); for a cleanup() after a failure.
inline void PrintSeenModals() {
  for (const QString& entry : SeenModals()) qInfo("modal window seen: %s", qPrintable(entry));
  SeenModals().clear();
}

// The rows of a test's _data function for a test run at the default font and at one and
// a half times it: the factor in the column "fontFactor".
inline void AddFontFactorRows() {
  QTest::addColumn<double>("fontFactor");
  QTest::newRow("default font") << 1.0;
  QTest::newRow("font 1.5x") << 1.5;
}

// Writes a PNG of `widget` as <name>.png to the screenshot folder of the build tree.
inline bool SaveScreenshot(QWidget* widget, const QString& name) {
  const QString dir = qEnvironmentVariable("KESTRAVA_SCREENSHOT_DIR");
  if (dir.isEmpty()) return false;
  QDir().mkpath(dir);
  return widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}
