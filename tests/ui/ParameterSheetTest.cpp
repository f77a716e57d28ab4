// The three parameter windows of the desktop program against kestrava-sim as a process:
// opened with the main window's buttons, read, edited (changed and unacceptable marks),
// set, read with the factory values, saved to and loaded from files through the file
// dialogs, opened without a link, and a link lost during a read. Every text of every
// page must show whole, also at one and a half times the font. Screenshots go to
// $KESTRAVA_SCREENSHOT_DIR.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <cmath>

#include "DesktopFixture.h"
#include "SimProcess.h"
#include "UiTestSupport.h"
#include "params/CParameterBar.h"
#include "ui/DesktopProgram.h"
#include "ui/MainWindow.h"
#include "ui/MarkedControlLink.h"
#include "ui/ParameterPage.h"
#include "ui/ParameterSheet.h"

using kestrava::BarControl;
using kestrava::BarState;
using kestrava::CParameterBar;
using kestrava::MainControl;
using kestrava::MarkedControlLink;
using kestrava::ParameterPage;
using kestrava::ParameterSheet;

namespace {

// Answers every message box that opens with its default button (OK, or Yes to a
// question) and keeps the texts it answered.
class BoxAnswerer {
 public:
  BoxAnswerer() {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || box->defaultButton() == nullptr) return;
      texts_ << box->text();
      captions_ << box->windowTitle();
      box->defaultButton()->click();
    });
    poll_.start(20);
  }
  const QStringList& Texts() const { return texts_; }
  const QStringList& Captions() const { return captions_; }

 private:
  QTimer poll_;
  QStringList texts_;
  QStringList captions_;
};

bool Marked(QWidget* widget, const QColor& colour) {
  const QPalette::ColorRole role = qobject_cast<QLineEdit*>(widget) != nullptr ? QPalette::Base : QPalette::Window;
  return widget->palette().color(QPalette::Active, role) == colour;
}

// The contrast of two colours as the accessibility guidelines reckon it (1 .. 21; 4.5 and
// more reads well).
double Contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every text of `sheet` that the layout cut short: labels, check boxes, radio buttons
// and push buttons narrower or lower than their texts need.
QStringList CutTexts(ParameterSheet* sheet) {
  QStringList cut;
  for (QWidget* widget : sheet->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(sheet)) continue;
    if (qobject_cast<QLabel*>(widget) == nullptr && qobject_cast<QAbstractButton*>(widget) == nullptr) continue;
    auto* label = qobject_cast<QLabel*>(widget);
    if (label != nullptr && label->wordWrap()) continue;  // the status line wraps within its room
    const QSize needed = widget->minimumSizeHint().expandedTo(widget->sizeHint());
    if (widget->width() < needed.width() || widget->height() < widget->minimumSizeHint().height()) {
      const QString text = label != nullptr ? label->text() : static_cast<QAbstractButton*>(widget)->text();
      cut << QStringLiteral("%1 (%2 < %3)").arg(text).arg(widget->width()).arg(needed.width());
    }
  }
  return cut;
}

}  // namespace

class ParameterSheetTest : public QObject, public DesktopFixture {
  Q_OBJECT

 private:
  // Presses the main window's button for `sheet` and waits until the sheet is shown
  // and active, so that the focus moves as a user moves it.
  bool Open(MainControl button, ParameterSheet* sheet) {
    window()->button(button)->click();
    return QTest::qWaitForWindowExposed(sheet) && (sheet->activateWindow(), QTest::qWaitForWindowActive(sheet));
  }
  // Connects to `port`, opens `sheet` and waits until its bar has read the values.
  bool ConnectAndRead(const QString& port, MainControl button, ParameterSheet* sheet, CParameterBar& bar) {
    return ConnectTo(port) && Open(button, sheet) && ReadWhole(bar);
  }
  static QLineEdit* Edit(ParameterSheet* sheet, int page, int controlId) {
    return qobject_cast<QLineEdit*>(sheet->page(page)->control(controlId));
  }
  // Types `text` into `edit` over what it holds, then moves the focus to `next`.
  static void Type(QLineEdit* edit, const QString& text, QWidget* next) {
    edit->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(edit->window()));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    next->setFocus();
  }
  static QPushButton* Button(ParameterSheet* sheet, BarControl control) {
    return qobject_cast<QPushButton*>(sheet->barControl(control));
  }
  void ShootPages(ParameterSheet* sheet, const QString& name) {
    for (int page = 0; page < sheet->pageCount(); ++page) {
      sheet->tabs()->setCurrentIndex(page);
      QVERIFY2(CutTexts(sheet).isEmpty(), qPrintable(CutTexts(sheet).join(QStringLiteral("; "))));
      SaveScreenshot(sheet, QStringLiteral("%1-page%2").arg(name).arg(page + 1));
    }
    sheet->tabs()->setCurrentIndex(0);
  }
  // Connects, opens the three windows, waits for their values and photographs every page.
  void ReadAllSheets(const QString& screenshotPrefix) {
    SimProcess sim({"--modules", "3", "--seed", "7", "--event-interval", "0", "--system-number", "42"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    QVERIFY(ConnectTo(sim.PortName()));
    kestrava::SupervisorCore& core = program().Core();
    const struct {
      MainControl button;
      ParameterSheet* sheet;
      CParameterBar* bar;
      const char* name;
    } windows[] = {
        {MainControl::InverterParametersButton, program().InverterSheet(), &core.InverterBar(), "inverter"},
        {MainControl::BypassParametersButton, program().BypassSheet(), &core.BypassBar(), "bypass"},
        {MainControl::SystemParametersButton, program().SystemSheet(), &core.SystemBar(), "system"},
    };
    for (const auto& shown : windows) {
      QVERIFY(Open(shown.button, shown.sheet));
      QVERIFY2(ReadWhole(*shown.bar), kestrava::BarStateName(shown.bar->State()));
      QCOMPARE(shown.sheet->windowTitle(), QString::fromStdString(shown.bar->Caption()));
      QVERIFY(shown.sheet->windowTitle().contains(QStringLiteral(" - Удаленная настройка ")));
      // Every edit shows what its control holds after the read (an edit whose special
      // value is ticked stays empty), enabled and unmarked.
      int filled = 0;
      for (int page = 0; page < shown.sheet->pageCount(); ++page) {
        const kestrava::CParameterPage& catalogued = shown.bar->Catalogue().Pages()[static_cast<size_t>(page)];
        for (kestrava::CMarkedControl* control : catalogued.controls) {
          auto* marked = dynamic_cast<kestrava::CMarkedEdit*>(control);
          if (marked == nullptr) continue;
          QLineEdit* edit = Edit(shown.sheet, page, marked->ControlId());
          QVERIFY(edit != nullptr);
          QCOMPARE(edit->text(), QString::fromStdString(marked->Text()));
          QCOMPARE(edit->isEnabled(), marked->Enabled());
          QVERIFY(!Marked(edit, MarkedControlLink::ChangedColour()));
          if (!edit->text().isEmpty() && edit->isEnabled()) ++filled;
        }
      }
      QVERIFY(filled > 0);
      QVERIFY(Button(shown.sheet, BarControl::ReadButton)->isEnabled());
      ShootPages(shown.sheet, QString::fromLatin1(screenshotPrefix.toLatin1() + '-' + shown.name));
    }
    QCOMPARE(Edit(program().SystemSheet(), 0, 1195)->text(), QStringLiteral("42"));
  }

 private slots:
  void init() { QVERIFY(Start()); }
  void cleanup() { Stop(); }

  void everySheetReadsItsValues() {
    ReadAllSheets(QStringLiteral("parameters"));
    // The system window: no files, "Изменить" usable, "Очистить" never shown.
    ParameterSheet* system = program().SystemSheet();
    for (BarControl control : {BarControl::OpenButton, BarControl::SaveButton, BarControl::CommentEdit,
                               BarControl::CommentLabel})
      QVERIFY(!system->barControl(control)->isEnabled());
    QVERIFY(system->barControl(BarControl::ChangePassword)->isEnabled());
    QVERIFY(!system->barControl(BarControl::ClearPassword)->isVisible());
    QVERIFY(!system->barControl(BarControl::ClearPassword)->isEnabled());
    QVERIFY(program().InverterSheet()->barControl(BarControl::SaveButton)->isEnabled());
  }

  void everyTextShowsWholeAtALargerFont() {
    QVERIFY(StartAtFontScale(1.5));
    ReadAllSheets(QStringLiteral("parameters-large-font"));
  }

  // Under a dark palette (light text on dark fields) the light marks keep their text
  // readable: it turns dark with them, and back to the palette's when the mark goes.
  void marksReadUnderADarkPalette() {
    End();
    const QPalette normal = QApplication::palette();
    QPalette dark = normal;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::AlternateBase}) {
        dark.setColor(group, role, QColor(45, 45, 45));
      }
      dark.setColor(group, QPalette::Base, QColor(30, 30, 30));
      for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        dark.setColor(group, role, QColor(230, 230, 230));
      }
    }
    QApplication::setPalette(dark);
    QVERIFY(Start());
    {
      SimProcess sim({"--modules", "1", "--seed", "3", "--event-interval", "0"});
      QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
      ParameterSheet* sheet = program().InverterSheet();
      QVERIFY(ConnectAndRead(sim.PortName(), MainControl::InverterParametersButton, sheet, program().Core().InverterBar()));
      sheet->tabs()->setCurrentIndex(1);
      QLineEdit* voltage = Edit(sheet, 1, 1024);
      QLineEdit* frequency = Edit(sheet, 1, 1008);
      const auto readable = [](QLineEdit* edit) {
        return Contrast(edit->palette().color(QPalette::Active, QPalette::Text),
                        edit->palette().color(QPalette::Active, QPalette::Base)) >= 4.5;
      };
      QVERIFY(readable(voltage));
      Type(frequency, QStringLiteral("9999.9"), voltage);
      QVERIFY(Marked(frequency, MarkedControlLink::UnacceptableColour()));
      QVERIFY(readable(frequency));
      const QString kept = voltage->text();
      const kestrava::CParameterValue& value = *program().Core().InverterBar().Catalogue().Slot(8);
      Type(voltage, QString::number(value.SystemValue() == value.Max() ? value.Min() : value.Max()), frequency);
      QVERIFY(Marked(voltage, MarkedControlLink::ChangedColour()));
      QVERIFY(readable(voltage));
      Type(voltage, kept, frequency);  // back to the module's value: unmarked, dark again
      QVERIFY(!Marked(voltage, MarkedControlLink::ChangedColour()));
      QVERIFY(readable(voltage));
      SaveScreenshot(sheet, QStringLiteral("parameters-inverter-marks-dark-palette"));
    }
    End();
    QApplication::setPalette(normal);
  }

  void editsAreMarkedAndAnUnacceptableSetIsRefused() {
    SimProcess sim({"--modules", "2", "--seed", "3", "--event-interval", "0"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    ParameterSheet* sheet = program().InverterSheet();
    CParameterBar& bar = program().Core().InverterBar();
    QVERIFY(ConnectAndRead(sim.PortName(), MainControl::InverterParametersButton, sheet, bar));
    sheet->tabs()->setCurrentIndex(1);
    QLineEdit* voltage = Edit(sheet, 1, 1024);     // OutputVoltage, whole volts
    QLineEdit* frequency = Edit(sheet, 1, 1008);   // OutputFreq, tenths of a hertz
    const kestrava::CParameterValue& voltageValue = *bar.Catalogue().Slot(8);
    const QString changed = QString::number(voltageValue.SystemValue() == voltageValue.Max() ? voltageValue.Min()
                                                                                             : voltageValue.Max());

    // Typing alone takes nothing; the focus leaving takes the text.
    voltage->setFocus();
    QVERIFY(sheet->statusLine()->text().contains(QStringLiteral("OutputVoltage")));
    voltage->selectAll();
    QTest::keyClicks(voltage, changed);
    QVERIFY(!sheet->windowTitle().endsWith(QStringLiteral(" [изменен]")));
    frequency->setFocus();
    QVERIFY(sheet->windowTitle().endsWith(QStringLiteral(" [изменен]")));
    QVERIFY(Marked(voltage, MarkedControlLink::ChangedColour()));
    QVERIFY(sheet->statusLine()->text().contains(QStringLiteral("OutputFreq")));

    // A frequency beyond its range, and a text that is no number, are unacceptable.
    Type(frequency, QStringLiteral("9999.9"), voltage);
    QVERIFY(Marked(frequency, MarkedControlLink::UnacceptableColour()));
    QVERIFY(sheet->windowTitle().endsWith(QStringLiteral(" [неприемлемые величины]")));
    sheet->tabs()->setCurrentIndex(0);
    QLineEdit* delay = Edit(sheet, 0, 1008);
    Type(delay, QStringLiteral("12a"), Edit(sheet, 0, 1022));
    QCOMPARE(delay->text(), QStringLiteral("12"));  // a whole-number edit takes digits only
    sheet->tabs()->setCurrentIndex(1);
    SaveScreenshot(sheet, QStringLiteral("parameters-inverter-marks"));

    // Set refuses with the list of what is outside its range; the sheet stays as it was.
    {
      BoxAnswerer answers;
      Button(sheet, BarControl::SetButton)->click();
      QVERIFY(QTest::qWaitFor([&] { return !answers.Texts().isEmpty(); }, 20000));
      QVERIFY(answers.Texts().last().startsWith(QStringLiteral("Нельзя установить параметры.")));
      QVERIFY(answers.Texts().last().contains(QStringLiteral("OutputFreq")));
      QVERIFY(answers.Captions().last().startsWith(QStringLiteral("Параметры инвертора")));
    }
    QVERIFY(QTest::qWaitFor([&] { return bar.State() == BarState::Ready; }, 20000));
    QVERIFY(Marked(frequency, MarkedControlLink::UnacceptableColour()));
    QVERIFY(Marked(voltage, MarkedControlLink::ChangedColour()));

    // With the frequency back in range the set goes through and the marks go.
    Type(frequency, QString::fromStdString(bar.Catalogue().Slot(9)->FormatValue(bar.Catalogue().Slot(9)->SystemValue()))
                        .remove(QStringLiteral("Гц")),
         voltage);
    QVERIFY(!Marked(frequency, MarkedControlLink::UnacceptableColour()));
    {
      BoxAnswerer answers;
      Button(sheet, BarControl::SetButton)->click();
      // The voltage and the delay typed above.
      QVERIFY2(QTest::qWaitFor(
                   [&] { return answers.Texts().contains(QStringLiteral("Параметры успешно изменены")); }, 60000),
               qPrintable(answers.Texts().join(QStringLiteral(" | "))));
    }
    QVERIFY(QTest::qWaitFor([&] { return bar.State() == BarState::Ready; }, 60000));
    QCOMPARE(QString::number(bar.Catalogue().Slot(8)->SystemValue()), changed);
    QVERIFY(!Marked(voltage, MarkedControlLink::ChangedColour()));
    QCOMPARE(voltage->text(), changed);

    // The factory values are read, then the current ones again.
    {
      BoxAnswerer answers;
      Button(sheet, BarControl::DefaultsButton)->click();
      QVERIFY(QTest::qWaitFor([&] { return bar.State() == BarState::Ready; }, 60000));
    }
    QVERIFY(sheet->windowTitle().endsWith(QStringLiteral(" - Заводские настройки")));
  }

  void aFileIsSavedAndLoadedThroughTheDialogs() {
    SimProcess sim({"--modules", "2", "--seed", "4", "--event-interval", "0"});
    QVERIFY2(!sim.PortName().isEmpty(), qPrintable(sim.Output()));
    ParameterSheet* sheet = program().BypassSheet();
    CParameterBar& bar = program().Core().BypassBar();
    QVERIFY(ConnectAndRead(sim.PortName(), MainControl::BypassParametersButton, sheet, bar));
    QLineEdit* returnLevel = Edit(sheet, 0, 1029);
    const QString read = returnLevel->text();
    sheet->commentEdit()->setText(QStringLiteral("Проверка на объекте"));

    const QString path = QDir::temp().filePath(QStringLiteral("kestrava-sheet-test"));
    QFile::remove(path + QStringLiteral(".bpr"));
    QString title;
    QStringList filters;
    auto answerDialog = [&](QFileDialog* dialog) {
      title = dialog->windowTitle();
      filters = dialog->nameFilters();
      if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(path);
      static_cast<QDialog*>(dialog)->accept();
    };
    WhenModalOpens<QFileDialog>(answerDialog);
    CloseModalsAfter(30000);
    Button(sheet, BarControl::SaveButton)->click();
    QCOMPARE(title, QStringLiteral("Сохранить Параметры обводной цепи"));
    QCOMPARE(filters.value(0), QStringLiteral("Файлы параметров обводной цепи (*.bpr)"));
    QVERIFY(QFile::exists(path + QStringLiteral(".bpr")));
    QVERIFY(sheet->windowTitle().endsWith(QStringLiteral(" - kestrava-sheet-test.bpr")));

    // Changed and loaded back: the file's values and comment, no changed mark.
    Type(returnLevel, QStringLiteral("1"), Edit(sheet, 0, 1030));
    sheet->commentEdit()->clear();
    WhenModalOpens<QFileDialog>(answerDialog);
    Button(sheet, BarControl::OpenButton)->click();
    QCOMPARE(title, QStringLiteral("Открыть Параметры обводной цепи"));
    QCOMPARE(returnLevel->text(), read);
    QCOMPARE(sheet->commentEdit()->text(), QStringLiteral("Проверка на объекте"));
    QVERIFY(!Marked(returnLevel, MarkedControlLink::ChangedColour()));
    QFile::remove(path + QStringLiteral(".bpr"));

    // The radio pair: the binding chooses, and only the chosen button carries the mark.
    auto* mains = qobject_cast<QRadioButton*>(sheet->page(0)->control(1155));
    auto* inverters = qobject_cast<QRadioButton*>(sheet->page(0)->control(1154));
    QVERIFY(mains != nullptr && inverters != nullptr);
    QRadioButton* other = mains->isChecked() ? inverters : mains;
    QRadioButton* chosen = mains->isChecked() ? mains : inverters;
    other->click();
    QVERIFY(other->isChecked());
    QVERIFY(!chosen->isChecked());
    QVERIFY(Marked(other, MarkedControlLink::ChangedColour()));
    QVERIFY(!Marked(chosen, MarkedControlLink::ChangedColour()));
    other->click();  // a second click leaves it chosen
    QVERIFY(other->isChecked());
  }

  void aSheetOpensWithoutALink() {
    ParameterSheet* sheet = program().InverterSheet();
    QVERIFY(!sheet->isVisible());
    QVERIFY(Open(MainControl::InverterParametersButton, sheet));
    QCOMPARE(sheet->windowTitle(), QStringLiteral("Параметры инвертора  - Не инициализировано"));
    for (BarControl control : {BarControl::ReadButton, BarControl::SetButton, BarControl::DefaultsButton})
      QVERIFY(!sheet->barControl(control)->isEnabled());
    for (BarControl control : {BarControl::OpenButton, BarControl::SaveButton, BarControl::CommentEdit})
      QVERIFY(sheet->barControl(control)->isEnabled());
    QVERIFY(Edit(sheet, 0, 1022)->isEnabled());
    QVERIFY(Edit(sheet, 0, 1022)->text().isEmpty());
    auto* restart = qobject_cast<QCheckBox*>(sheet->page(0)->control(1020));
    QVERIFY(restart != nullptr);
    QCOMPARE(restart->text(), QStringLiteral("Автоматический перезапуск"));
    // The binding decides the tick: a click on the unknown box gives state 0, which
    // with this box's polarity is a tick.
    restart->click();
    QCOMPARE(restart->checkState(), Qt::Checked);

    // Escape hides the window, Enter does nothing; it comes back at its size.
    const QSize size = sheet->size();
    QTest::keyClick(Edit(sheet, 0, 1022), Qt::Key_Return);
    QVERIFY(sheet->isVisible());
    QTest::keyClick(Edit(sheet, 0, 1022), Qt::Key_Escape);
    QVERIFY(!sheet->isVisible());
    QVERIFY(Open(MainControl::InverterParametersButton, sheet));
    QCOMPARE(sheet->size(), size);
    QVERIFY(sheet->close() == false || !sheet->isVisible());
    QVERIFY(!sheet->isVisible());

    ParameterSheet* system = program().SystemSheet();
    QVERIFY(Open(MainControl::SystemParametersButton, system));
    QVERIFY(!system->barControl(BarControl::OpenButton)->isEnabled());
    QVERIFY(!system->barControl(BarControl::ChangePassword)->isEnabled());
    QVERIFY(!system->barControl(BarControl::ClearPassword)->isVisible());
  }

  void aLinkLostDuringAReadResetsTheSheet() {
    auto sim = std::make_unique<SimProcess>(QStringList{"--modules", "1", "--seed", "2", "--event-interval", "0",
                                                        "--delay", "1", "--delay-ms", "300"});
    QVERIFY2(!sim->PortName().isEmpty(), qPrintable(sim->Output()));
    ParameterSheet* sheet = program().InverterSheet();
    CParameterBar& bar = program().Core().InverterBar();
    QVERIFY(ConnectAndRead(sim->PortName(), MainControl::InverterParametersButton, sheet, bar));
    // The simulator goes as soon as the read has begun; its replies come slowly, so that
    // the read is still running then.
    bool reading = false;
    WhenTrue([&] { return bar.State() == BarState::UserRead; },
             [&] {
               reading = bar.State() == BarState::UserRead &&
                         sheet->windowTitle().endsWith(QStringLiteral("- Чтение параметров"));
               sim.reset();
             });
    Button(sheet, BarControl::ReadButton)->click();
    QVERIFY(QTest::qWaitFor([&] { return sim == nullptr; }, 20000));
    QVERIFY(reading);
    BoxAnswerer answers;
    QVERIFY(QTest::qWaitFor([&] { return bar.State() == BarState::NoLink; }, 60000));
    QVERIFY(QTest::qWaitFor([&] { return answers.Texts().contains(QStringLiteral("Соединение потеряно")); }, 30000));
    QVERIFY(sheet->windowTitle().endsWith(QStringLiteral(" - Нет соединения")));
    QVERIFY(!Button(sheet, BarControl::ReadButton)->isEnabled());
    QVERIFY(Button(sheet, BarControl::SaveButton)->isEnabled());
    QVERIFY(Edit(sheet, 0, 1022)->isEnabled());
  }
};

QTEST_MAIN(ParameterSheetTest)
#include "ParameterSheetTest.moc"
