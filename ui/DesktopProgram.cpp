#include "ui/DesktopProgram.h"

#include "monitor/CMainDialog.h"
#include "monitor/CPhaseDialog.h"
#include "ui/MainWindow.h"
#include "ui/PhaseDialogWidget.h"

namespace kestrava {

DesktopProgram::DesktopProgram(CLinkEngine::PortOpener opener)
    : connection_(settings_, prompt_), engine_(queue_, std::move(opener)), pump_(queue_) {}

DesktopProgram::~DesktopProgram() { Finish(); }

void DesktopProgram::SetDefaultPortName(const std::string& name) { connection_.SetDefaultPortName(name); }

void DesktopProgram::Start() {
  if (mainDialog_) return;
  // The phase dialog's logic must be there for the main window's; its window is
  // made after the main window, as its child.
  phaseDialog_ = std::make_unique<CPhaseDialog>(engine_);
  mainDialog_ = std::make_unique<CMainDialog>(queue_, engine_, settings_, connection_, *phaseDialog_, prompt_);
  window_ = std::make_unique<MainWindow>(*mainDialog_);
  phaseWidget_ = std::make_unique<PhaseDialogWidget>(*phaseDialog_, window_.get());
  phaseDialog_->AttachView(phaseWidget_.get());
  window_->show();
}

int DesktopProgram::RunMainWindow() { return window_ ? window_->exec() : 0; }

void DesktopProgram::Finish() {
  if (!mainDialog_) return;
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
