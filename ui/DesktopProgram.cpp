#include "ui/DesktopProgram.h"

#include <QTimer>
#include <chrono>

#include "eventlog/CEventLogWindow.h"
#include "ui/ChangePasswordDialogWidget.h"
#include "ui/FirmwareUpdateWidget.h"
#include "ui/LogWindow.h"
#include "ui/MainWindow.h"
#include "ui/ModuleControlWindow.h"
#include "ui/ModuleInfoWindow.h"
#include "ui/PasswordWindow.h"
#include "ui/ParameterSheet.h"
#include "ui/PhaseDialogWidget.h"
#include "ui/RestoreWindow.h"
#include "ui/TrendWindow.h"

namespace kestrava {

namespace {

// How long the teardown waits for a link that is still open to close in order.
constexpr std::chrono::seconds kCloseWait(30);

}  // namespace

DesktopProgram::DesktopProgram(WindowFactory makeWindow)
    : makeWindow_(std::move(makeWindow)), core_(prompt_), pump_(core_.Queue()) {}

DesktopProgram::~DesktopProgram() { Finish(); }

void DesktopProgram::SetDefaultPortName(const std::string& name) { core_.Connection().SetDefaultPortName(name); }

void DesktopProgram::Start() {
  if (window_) return;
  window_ = makeWindow_ ? makeWindow_(core_.MainDialog()) : std::make_unique<MainWindow>(core_.MainDialog());
  phaseWidget_ = std::make_unique<PhaseDialogWidget>(core_.PhaseDialog(), window_.get());
  core_.PhaseDialog().AttachView(phaseWidget_.get());
  // The service windows are windows of their own, created hidden, and children of the
  // main window so that they stay usable while it runs modally.
  passwordWindow_ = std::make_unique<PasswordWindow>(core_.PasswordWindow(), window_.get());
  core_.PasswordWindow().AttachView(passwordWindow_.get());
  changePassword_ = std::make_unique<ChangePasswordDialogWidget>(core_.ChangePasswordDialog(), window_.get());
  core_.ChangePasswordDialog().AttachView(changePassword_.get());
  moduleInfo_ = std::make_unique<ModuleInfoWindow>(core_.ModuleInfo(), window_.get());
  core_.ModuleInfo().AttachView(moduleInfo_.get());
  core_.ModuleInfo().OnInitDialog(moduleInfo_->width(), moduleInfo_->height());
  moduleControl_ = std::make_unique<ModuleControlWindow>(core_.ModuleControl(), window_.get());
  core_.ModuleControl().AttachView(moduleControl_.get());
  // Log windows are children of the main window, so that they stay usable while it runs
  // modally; their logic owns them and they go with it, before the main window.
  core_.LogWindows().SetViewMaker([this](CEventLogWindow& logic) -> std::unique_ptr<EventLogView> {
    auto view = std::make_unique<LogWindow>(logic, window_.get());
    view->show();
    return view;
  });
  updateWidget_ = std::make_unique<FirmwareUpdateWidget>(core_.FirmwareUpdate(), window_.get());
  core_.FirmwareUpdate().OnInitDialog(*updateWidget_);
  // The parameter windows, hidden until the main window's buttons show them; children
  // of the main window like the log windows.
  for (CParameterBar* bar : Bars()) {
    sheets_.push_back(std::make_unique<ParameterSheet>(*bar, window_.get()));
    bar->AttachView(sheets_.back().get());
  }
  window_->SetTrendsHandler([this] { ShowTrends(); });
  window_->show();
  if (connectAtStart_) {
    MainWindow* window = window_.get();
    QTimer::singleShot(0, window, [window] { window->ConnectWithDialogSettings(); });
  }
}

int DesktopProgram::RunMainWindow() { return window_ ? window_->exec() : 0; }

void DesktopProgram::Finish() {
  if (!window_) return;
  // Normally the window has ended with the link closed already.
  core_.CloseLink(kCloseWait);
  trendWindow_.reset();
  if (phaseWidget_) {
    core_.PhaseDialog().AttachView(nullptr);
    phaseWidget_.reset();
  }
  for (CParameterBar* bar : Bars()) bar->AttachView(nullptr);
  sheets_.clear();
  core_.ModuleControl().AttachView(nullptr);
  moduleControl_.reset();
  core_.ModuleInfo().AttachView(nullptr);
  moduleInfo_.reset();
  core_.ChangePasswordDialog().AttachView(nullptr);
  changePassword_.reset();
  core_.PasswordWindow().AttachView(nullptr);
  passwordWindow_.reset();
  if (updateWidget_) updateWidget_->hide();
  window_->hide();
}

void DesktopProgram::ShowTrends() {
  if (!window_) return;
  // A child of the main window like the log windows, so that it stays usable while the
  // main window runs modally.
  if (!trendWindow_) trendWindow_ = std::make_unique<TrendWindow>(core_.Trends(), window_.get());
  RestoreWindow(trendWindow_.get());
}

std::vector<CParameterBar*> DesktopProgram::Bars() {
  return {&core_.InverterBar(), &core_.BypassBar(), &core_.SystemBar()};
}

int DesktopProgram::Run() {
  Start();
  const int result = RunMainWindow();
  Finish();
  return result;
}

}  // namespace kestrava
