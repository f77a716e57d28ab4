#include "ui/DesktopProgram.h"

#include "monitor/CMainDialog.h"
#include "monitor/CPhaseDialog.h"
#include "ui/MainWindow.h"
#include "ui/PhaseDialogWidget.h"

namespace kestrava {

DesktopProgram::DesktopProgram(WindowFactory makeWindow)
    : connection_(settings_, prompt_), engine_(queue_), pump_(queue_), makeWindow_(std::move(makeWindow)) {}

DesktopProgram::~DesktopProgram() { Finish(); }

void DesktopProgram::SetDefaultPortName(const std::string& name) { connection_.SetDefaultPortName(name); }

void DesktopProgram::Start() {
  if (mainDialog_) return;
  // The phase dialog's logic must be there for the main window's; its window is
  // made after the main window, as its child.
  phaseDialog_ = std::make_unique<CPhaseDialog>(engine_);
  mainDialog_ = std::make_unique<CMainDialog>(queue_, engine_, settings_, connection_, *phaseDialog_, prompt_);
  window_ = makeWindow_ ? makeWindow_(*mainDialog_) : std::make_unique<MainWindow>(*mainDialog_);
  phaseWidget_ = std::make_unique<PhaseDialogWidget>(*phaseDialog_, window_.get());
  phaseDialog_->AttachView(phaseWidget_.get());
  window_->show();
}

int DesktopProgram::RunMainWindow() { return window_ ? window_->exec() : 0; }

void DesktopProgram::Finish() {
  if (!mainDialog_) return;
  // Normally the window has ended with the link closed. Should it be torn down with the
  // link still open, close the link in order first: the engine must not go with it open.
  if (mainDialog_->ConnectionPhase() != 0) {
    mainDialog_->OnExit();
    queue_.PumpUntil([this] { return mainDialog_->ConnectionPhase() == 0; }, std::chrono::seconds(30));
  }
  phaseDialog_->AttachView(nullptr);
  phaseWidget_.reset();
  // The logic goes before its window: the window is its view until the end.
  mainDialog_.reset();
  window_.reset();
  phaseDialog_.reset();
}

int DesktopProgram::Run() {
  Start();
  const int result = RunMainWindow();
  Finish();
  return result;
}

}  // namespace kestrava
