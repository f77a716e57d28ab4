// Message boxes of the Qt prompt: Russian button texts, icons, the answer of each button
// and of closing the box; and the UiQueue draining while a box is open.
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <thread>

#include "UiTestSupport.h"
#include "link/UiQueue.h"
#include "ui/QtPrompt.h"
#include "ui/UiQueuePump.h"

using kestrava::PromptAnswer;
using kestrava::PromptButtons;
using kestrava::PromptIcon;

// Opens real message boxes and file dialogs through QtPrompt, whose calls return only when the
// dialog has closed. Each test therefore arms its answer first; the answer runs inside the
// dialog's event loop, records what is shown and closes it, and the comparisons follow once the
// call is back. The last test has a second thread post the closing click through a UiQueue
// instead. These declarations let the prompt's enums stand as columns in the data tables and be
// read back with QFETCH.
Q_DECLARE_METATYPE(PromptButtons)
Q_DECLARE_METATYPE(PromptIcon)
Q_DECLARE_METATYPE(PromptAnswer)

namespace {

// Null when no modal widget is open, and also when the active one is something else, such as a
// file dialog.
QMessageBox* OpenBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

// Runs `action` on the box as soon as it is open. A box that never opens fails the test;
// one left open is closed after a generous wait so that a fault cannot hang the run.
void WhenBoxOpens(std::function<void(QMessageBox*)> action) {
  // On the heap because this function returns before the box is even requested; the timer has to
  // live on until the prompt's event loop lets it tick.
  auto* poll = new QTimer;
  poll->setInterval(10);
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  QObject::connect(poll, &QTimer::timeout, [poll, action, started] {
    if (QMessageBox* box = OpenBox()) {
      // Not a plain delete: this lambda is running from the timer's own signal, and its captures,
      // `action` among them, must stay alive until the action has finished.
      poll->deleteLater();
      action(box);
      return;
    }
    // With no box after 10 seconds the action is dropped, and the caller's locals keep their
    // starting values.
    if (started->elapsed() > 10000) poll->deleteLater();
  });
  poll->start();
}

// Sorted, as the expected texts are in the test, so that the comparison does not depend on the
// order in which the box lists its buttons.
QStringList ButtonTexts(QMessageBox* box) {
  QStringList texts;
  for (QAbstractButton* button : box->buttons()) texts << button->text();
  texts.sort();
  return texts;
}

// Compares the whole text, so a mnemonic "&" in a button's text would count as a difference. Null
// when no button matches; the caller has to allow for that.
QAbstractButton* ButtonNamed(QMessageBox* box, const QString& text) {
  for (QAbstractButton* button : box->buttons()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

}  // namespace

class QtPromptTest : public QObject {
  Q_OBJECT

 private slots:
  // The Escape rows fix what closing the box means: Cancel where there is such a button, No for a
  // plain yes/no box, and Ok when OK is the only button.
  void buttonsAndAnswers_data() {
    QTest::addColumn<PromptButtons>("buttons");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("press");  // empty: Escape
    QTest::addColumn<PromptAnswer>("answer");
    const QString ok = QStringLiteral("ОК"), cancel = QStringLiteral("Отмена"), yes = QStringLiteral("Да"),
                  no = QStringLiteral("Нет"), retry = QStringLiteral("Повтор");
    QTest::newRow("ok") << PromptButtons::Ok << QStringList{ok} << ok << PromptAnswer::Ok;
    QTest::newRow("ok, escape") << PromptButtons::Ok << QStringList{ok} << QString() << PromptAnswer::Ok;
    QTest::newRow("ok cancel, ok") << PromptButtons::OkCancel << QStringList{ok, cancel} << ok << PromptAnswer::Ok;
    QTest::newRow("ok cancel, escape") << PromptButtons::OkCancel << QStringList{ok, cancel} << QString()
                                       << PromptAnswer::Cancel;
    QTest::newRow("yes no, yes") << PromptButtons::YesNo << QStringList{yes, no} << yes << PromptAnswer::Yes;
    QTest::newRow("yes no, no") << PromptButtons::YesNo << QStringList{yes, no} << no << PromptAnswer::No;
    QTest::newRow("yes no, escape") << PromptButtons::YesNo << QStringList{yes, no} << QString() << PromptAnswer::No;
    QTest::newRow("yes no cancel, no") << PromptButtons::YesNoCancel << QStringList{yes, no, cancel} << no
                                       << PromptAnswer::No;
    QTest::newRow("yes no cancel, escape") << PromptButtons::YesNoCancel << QStringList{yes, no, cancel}
                                           << QString() << PromptAnswer::Cancel;
    QTest::newRow("retry cancel, retry") << PromptButtons::RetryCancel << QStringList{retry, cancel} << retry
                                         << PromptAnswer::Retry;
    QTest::newRow("retry cancel, escape") << PromptButtons::RetryCancel << QStringList{retry, cancel} << QString()
                                          << PromptAnswer::Cancel;
  }

  void buttonsAndAnswers() {
    QFETCH(PromptButtons, buttons);
    QFETCH(QStringList, texts);
    QFETCH(QString, press);
    QFETCH(PromptAnswer, answer);
    texts.sort();

    QStringList shown;
    QString caption, text;
    WhenBoxOpens([&](QMessageBox* box) {
      shown = ButtonTexts(box);
      caption = box->windowTitle();
      text = box->text();
      if (press.isEmpty()) {
        QTest::keyClick(box, Qt::Key_Escape);
      } else if (QAbstractButton* button = ButtonNamed(box, press)) {
        button->click();
      } else {
        // The expected button is missing. Closing the box keeps Message() from waiting on, and the
        // comparison of the button texts then fails, since each row's `press` is also in its
        // `texts`.
        box->reject();
      }
    });
    kestrava::QtPrompt prompt;
    const PromptAnswer got = prompt.Message("Kestrava", "Параметры успешно изменены", buttons, PromptIcon::None);
    QCOMPARE(shown, texts);
    QCOMPARE(caption, QStringLiteral("Kestrava"));
    // The prompt was given a narrow string literal, so this also checks that the Cyrillic text
    // reaches the box undamaged.
    QCOMPARE(text, QStringLiteral("Параметры успешно изменены"));
    QCOMPARE(got, answer);
  }

  void icons_data() {
    QTest::addColumn<PromptIcon>("icon");
    QTest::addColumn<int>("expected");
    QTest::newRow("none") << PromptIcon::None << int(QMessageBox::NoIcon);
    QTest::newRow("error") << PromptIcon::Error << int(QMessageBox::Critical);
    QTest::newRow("exclamation") << PromptIcon::Exclamation << int(QMessageBox::Warning);
    QTest::newRow("question") << PromptIcon::Question << int(QMessageBox::Question);
    QTest::newRow("information") << PromptIcon::Information << int(QMessageBox::Information);
  }

  void icons() {
    QFETCH(PromptIcon, icon);
    QFETCH(int, expected);
    // No QMessageBox icon has the value -1, so an unopened box fails the "none" row as well, where
    // 0 is expected.
    int shown = -1;
    WhenBoxOpens([&](QMessageBox* box) {
      shown = box->icon();
      box->buttons().front()->click();
    });
    kestrava::QtPrompt prompt;
    prompt.Message("Kestrava", "Невозможно открыть последовательный порт", PromptButtons::Ok, icon);
    QCOMPARE(shown, expected);
  }

  // Qt Test calls this after each data row, passed or failed, so answers are cancelled before the
  // next row opens its dialog.
  void cleanup() { CancelPendingAnswers(); }

  // The file dialogs: the program's filter shown as Qt's, the default extension added to
  // a name typed without one, the initial folder, and nothing when cancelled.
  void fileDialogs_data() {
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("typed");  // empty: cancel
    // A file name inside the temporary folder; empty means that the prompt must return no value.
    QTest::addColumn<QString>("chosen");
    QTest::newRow("save adds the extension") << true << QStringLiteral("параметры") << QStringLiteral("параметры.ipr");
    QTest::newRow("save keeps a given extension") << true << QStringLiteral("set.ipr") << QStringLiteral("set.ipr");
    QTest::newRow("save cancelled") << true << QString() << QString();
    QTest::newRow("open existing") << false << QStringLiteral("old.ipr") << QStringLiteral("old.ipr");
    QTest::newRow("open cancelled") << false << QString() << QString();
  }

  void fileDialogs() {
    QFETCH(bool, save);
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The open row needs a file that exists. The save rows use other names, so no question about
    // overwriting comes up.
    QFile existing(dir.filePath(QStringLiteral("old.ipr")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();

    QStringList filters;
    QString title, directory;
    WhenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
      filters = dialog->nameFilters();
      title = dialog->windowTitle();
      directory = dialog->directory().absolutePath();
      if (typed.isEmpty()) {
        dialog->reject();
        return;
      }
      // Typed into the file name field, as a user does, then the dialog's own accept.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      // The field is found by the object name it has in Qt's own file dialog. Without it nothing
      // can be typed, and closing the dialog is left to CloseModalsAfter.
      if (name == nullptr) return;
      name->setText(typed);
      // accept() is protected in QFileDialog but public in QDialog. The cast makes it callable,
      // and as it is virtual the file dialog's own version still runs.
      static_cast<QDialog*>(dialog)->accept();
    });
    CloseModalsAfter(30000);
    kestrava::QtPrompt prompt;
    // Pairs of description and pattern separated by bars, closed by an extra one. The two pairs
    // here must come out as two Qt filters, the second with "*.*" turned into "*".
    const std::string filter = "Параметры инвертора (*.ipr)|*.ipr|All files (*.*)|*.*||";
    const std::optional<std::string> got =
        save ? prompt.SaveFile("Сохранить", filter, "ipr", dir.path().toStdString())
             : prompt.OpenFile("Открыть", filter, "ipr", dir.path().toStdString());
    QCOMPARE(filters, (QStringList{"Параметры инвертора (*.ipr)", "All files (*)"}));
    QCOMPARE(title, save ? QStringLiteral("Сохранить") : QStringLiteral("Открыть"));
    QCOMPARE(directory, QDir(dir.path()).absolutePath());
    if (chosen.isEmpty()) {
      QVERIFY(!got.has_value());
    } else {
      QVERIFY(got.has_value());
      QCOMPARE(QString::fromStdString(*got), dir.filePath(chosen));
    }
  }

  // A result the link's worker posts while a box is open is handled inside the box's
  // own event loop: here that result is what closes the box.
  void queueDrainsWhileBoxIsOpen() {
    kestrava::UiQueue queue;
    kestrava::UiQueuePump pump(queue);
    bool ranInsideBox = false;
    // Declared outside the callback so that it can be joined after Message() returns.
    std::thread worker;
    WhenBoxOpens([&](QMessageBox*) {
      worker = std::thread([&] {
        queue.Post(nullptr, [&] {
          // Finding the box from within the posted task proves that the queue was drained while
          // Message() was still waiting, not after it.
          QMessageBox* box = OpenBox();
          ranInsideBox = box != nullptr;
          if (box) ButtonNamed(box, QStringLiteral("Да"))->click();
        });
      });
    });
    // Should the queue not drain, close the box after a generous wait so the test fails cleanly.
    QTimer::singleShot(20000, [] {
      // Captures nothing and looks the box up afresh, because the timer can still fire after this
      // function has returned.
      if (QMessageBox* box = OpenBox()) box->reject();
    });
    kestrava::QtPrompt prompt;
    const PromptAnswer got = prompt.Message("Kestrava", "Продолжить?", PromptButtons::YesNo, PromptIcon::Question);
    // Join before the checks, which return early on failure: destroying a joinable std::thread
    // ends the process. It is not joinable if the box never opened, and join() would then throw.
    if (worker.joinable()) worker.join();
    QVERIFY(ranInsideBox);
    QCOMPARE(got, PromptAnswer::Yes);
  }
};

QTEST_MAIN(QtPromptTest)
#include "QtPromptTest.moc"
