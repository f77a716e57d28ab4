// The desktop program's command line: the port option, --connect, help, and the refusals.
#include <QTest>

#include "ui/CommandLine.h"

using kestrava::CommandLine;
using kestrava::ParseCommandLine;

namespace {

// Feeds argument lists to the parser and compares the returned text and the filled CommandLine. An
// empty returned string means the arguments were accepted; otherwise it is the complete message
// for the user, line end included. Qt Test runs each check once per row of the matching _data
// function, and the rows write the arguments as one line, which is split at spaces here. An
// argument that is empty or contains a space therefore cannot be expressed in a row.
std::vector<std::string> Split(const QString& arguments) {
  std::vector<std::string> out;
  for (const QString& argument : arguments.split(' ', Qt::SkipEmptyParts)) out.push_back(argument.toStdString());
  return out;
}

}  // namespace

class CommandLineTest : public QObject {
  Q_OBJECT

 private slots:
  // Both spellings of the port option, with a space and with an equals sign, are paired with
  // --connect before and after it, since the order must not matter.
  void accepted_data() {
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("port");  // empty: no port given
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("connect");
    QTest::newRow("nothing") << QString() << QString() << false << false;
    QTest::newRow("port") << QStringLiteral("--port /tmp/kestrava-sim") << QStringLiteral("/tmp/kestrava-sim") << false
                          << false;
    QTest::newRow("port with equals") << QStringLiteral("--port=COM3") << QStringLiteral("COM3") << false << false;
    QTest::newRow("help") << QStringLiteral("--help") << QString() << true << false;
    QTest::newRow("short help") << QStringLiteral("-h") << QString() << true << false;
    QTest::newRow("connect") << QStringLiteral("--connect") << QString() << false << true;
    QTest::newRow("connect after port") << QStringLiteral("--port /tmp/s --connect") << QStringLiteral("/tmp/s")
                                        << false << true;
    QTest::newRow("connect before port") << QStringLiteral("--connect --port=/tmp/s") << QStringLiteral("/tmp/s")
                                         << false << true;
  }

  void accepted() {
    QFETCH(QString, arguments);
    QFETCH(QString, port);
    QFETCH(bool, help);
    QFETCH(bool, connect);
    CommandLine line;
    QCOMPARE(QString::fromStdString(ParseCommandLine("kestrava", Split(arguments), line)), QString());
    // An empty port column expects no value at all, not an empty name, so the text is compared
    // only when a port is present.
    QCOMPARE(line.portName.has_value(), !port.isEmpty());
    if (line.portName) QCOMPARE(QString::fromStdString(*line.portName), port);
    QCOMPARE(line.help, help);
    QCOMPARE(line.connect, connect);
  }

  // A port name that begins like an option is still a name: it follows --port.
  void portNameMayLookLikeAnOption() {
    CommandLine line;
    // The list is passed directly: the word after --port is taken as its value without being
    // looked at as an option, so "--odd" is not refused as unknown.
    QCOMPARE(QString::fromStdString(ParseCommandLine("kestrava", {"--port", "--odd"}, line)), QString());
    QCOMPARE(QString::fromStdString(line.portName.value_or("")), QStringLiteral("--odd"));
  }

  void refused_data() {
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("message");
    // Two words are unknown here, but the message names only the first, so parsing ends at the
    // first refusal.
    QTest::newRow("unknown option") << QStringLiteral("--baud 4800")
                                    << QStringLiteral("kestrava: неизвестный аргумент \"--baud\"\n");
    // --connect takes no value; with one attached, the whole word is quoted back as unknown.
    QTest::newRow("connect with a value") << QStringLiteral("--connect=yes")
                                          << QStringLiteral("kestrava: неизвестный аргумент \"--connect=yes\"\n");
    QTest::newRow("stray word") << QStringLiteral("COM1") << QStringLiteral("kestrava: неизвестный аргумент \"COM1\"\n");
    QTest::newRow("port without name") << QStringLiteral("--port")
                                       << QStringLiteral("kestrava: после --port нужно имя порта\n");
    // An empty name after the equals sign gets the same message as a missing one, so an accepted
    // command line never carries an empty port from this form.
    QTest::newRow("port with empty name") << QStringLiteral("--port=")
                                          << QStringLiteral("kestrava: после --port нужно имя порта\n");
    // The two spellings count as the same option: COM1 in the first form and COM2 in the second
    // are a repeat, and neither silently wins.
    QTest::newRow("port twice") << QStringLiteral("--port COM1 --port=COM2")
                                << QStringLiteral("kestrava: --port указан больше одного раза\n");
  }

  void refused() {
    QFETCH(QString, arguments);
    QFETCH(QString, message);
    CommandLine line;
    // The whole message is compared, so a change of wording or of the closing line end has to be
    // made in the rows as well.
    QCOMPARE(QString::fromStdString(ParseCommandLine("kestrava", Split(arguments), line)), message);
  }
};

// The parser needs no widgets, so the test runs without a GUI application and without a display.
// The moc include below is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
