// kestrava: the desktop program. Reads its optional arguments, opens the Qt
// application with the program icon and runs the main window until the link is closed.

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/StringTable.h"
#include "ui/CommandLine.h"
#include "ui/DesktopProgram.h"
#include "ui/ProgramIcon.h"

namespace {

// Qt cannot open its window without a display; say so plainly instead of Qt's abort.
bool DisplayAvailable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && *platform != '\0') return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = "kestrava";
  kestrava::CommandLine line;
  const std::string error =
      kestrava::ParseCommandLine(program, std::vector<std::string>(argv + 1, argv + argc), line);
  if (!error.empty()) {
    std::fputs(error.c_str(), stderr);
    std::fputs(kestrava::UsageText(program).c_str(), stderr);
    return 2;
  }
  if (line.help) {
    std::fputs(kestrava::UsageText(program).c_str(), stdout);
    return 0;
  }
  if (line.version) {
    std::printf("%s %s\n", program.c_str(), KESTRAVA_VERSION);
    return 0;
  }
  if (!DisplayAvailable()) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), kestrava::Text(kestrava::IDS_WINDOW_INIT_FAILED).c_str());
    std::fputs(kestrava::Text(kestrava::IDS_CMDLINE_NO_DISPLAY).c_str(), stderr);
    return 1;
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromStdString(kestrava::Text(kestrava::IDS_APP_TITLE)));
  QApplication::setOrganizationName(QString::fromStdString(kestrava::Text(kestrava::IDS_SETTINGS_KEY)));
  QApplication::setWindowIcon(kestrava::ProgramIcon());
  QApplication::setDesktopFileName(QStringLiteral("kestrava"));
  // The standard dialogs (file dialogs) speak Russian when Qt's translations are installed.
  QTranslator qtTexts;
  if (qtTexts.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qtTexts);
  }

  kestrava::DesktopProgram desktop;
  if (line.portName) desktop.SetDefaultPortName(*line.portName);
  if (line.connect) desktop.ConnectAtStart();
  desktop.Run();
  return 0;
}
