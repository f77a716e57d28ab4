// The program's file filter form turned into Qt name filters.
#include <QTest>

#include "ui/FileDialogFilter.h"

using kestrava::ToQtNameFilters;

// Checks ToQtNameFilters against a table: each row of converts_data holds one filter string of
// description and pattern fields separated by '|', with the Qt name filters it must give. Qt Test
// runs converts once per row, so a new case needs only a new row.
class FileDialogFilterTest : public QObject {
  Q_OBJECT

 private slots:
  void converts_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    // The pattern field replaces the one in the description's parentheses, and "*.*" becomes "*",
    // since Qt would match "*.*" only against names with a dot.
    QTest::newRow("parameter file and all files")
        << QStringLiteral("Файлы параметров инвертора (*.ipr)|*.ipr|All files (*.*)|*.*||")
        << QStringList{QStringLiteral("Файлы параметров инвертора (*.ipr)"), QStringLiteral("All files (*)")};
    QTest::newRow("description without pattern list")
        << QStringLiteral("Журнал|*.txt||") << QStringList{QStringLiteral("Журнал (*.txt)")};
    // Semicolons between patterns become spaces, the separator Qt expects.
    QTest::newRow("several patterns in one pair")
        << QStringLiteral("Тексты (*.txt;*.log)|*.txt;*.log||") << QStringList{QStringLiteral("Тексты (*.txt *.log)")};
    // An empty pattern drops only its own pair; the pairs after it still count.
    QTest::newRow("pair without a pattern is dropped")
        << QStringLiteral("Пусто||Обновление (*.loa)|*.loa||")
        << QStringList{QStringLiteral("Обновление (*.loa)")};
    QTest::newRow("trailing description without pattern")
        << QStringLiteral("Обновление (*.loa)|*.loa|Остаток") << QStringList{QStringLiteral("Обновление (*.loa)")};
    QTest::newRow("empty description shows the patterns") << QStringLiteral("|*.bpr||")
                                                          << QStringList{QStringLiteral("*.bpr (*.bpr)")};
    QTest::newRow("empty filter") << QString() << QStringList{};
    QTest::newRow("no separator at all") << QStringLiteral("*.ipr") << QStringList{};
  }

  void converts() {
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(ToQtNameFilters(filter.toStdString()), expected);
  }
};

QTEST_GUILESS_MAIN(FileDialogFilterTest)
#include "FileDialogFilterTest.moc"
