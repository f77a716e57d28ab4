#include "cli/ConsoleSession.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/CConnectionDialog.h"
#include "app/ConnectionDialogView.h"
#include "monitor/CMainDialog.h"
#include "monitor/CPhaseDialog.h"
#include "monitor/MainDialogView.h"
#include "monitor/PhaseDialogView.h"

namespace kestrava {

namespace {
// Generous limit for the link to close in order.
constexpr auto kCloseWait = std::chrono::seconds(60);
}  // namespace

namespace {

// The connection dialog's controls, filled from the command line instead of by a user.
class ConsoleConnectionView : public ConnectionDialogView {
 public:
  void SetConfirmText(const std::string&) override {}
  void SetBaudRates(const std::vector<std::string>& entries) override { rates_ = entries; }
  void SetBaudPosition(int position) override { position_ = position; }
  int BaudPosition() const override { return position_; }
  void SetPortName(const std::string& name) override { port_ = name; }
  std::string PortName() const override { return port_; }
  void SetTimeoutText(const std::string& text) override { timeout_ = text; }
  std::string TimeoutText() const override { return timeout_; }
  void SetChecked(CheckBox box, bool checked) override { checked_[static_cast<int>(box)] = checked; }
  bool IsChecked(CheckBox box) const override { return checked_[static_cast<int>(box)]; }
  void SetEnabled(Control, bool) override {}
  void Focus(Control) override {}
  void Close(bool) override {}

  // Chooses the list entry that names `baud`; false when the list has none.
  bool ChooseBaud(int baud) {
    for (size_t i = 0; i < rates_.size(); ++i) {
      if (rates_[i] == std::to_string(baud)) {
        position_ = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }

 private:
  std::vector<std::string> rates_;
  int position_ = -1;
  std::string port_;
  std::string timeout_;
  bool checked_[4] = {};
};

}  // namespace

// The main window on a console: mirrors the lists for printing; the connection dialog
// is confirmed with the command line's settings.
class ConsoleMainView : public MainDialogView {
 public:
  ConsoleMainView(const LinkOptions& options, ConnectionSettings& settings)
      : options_(options), settings_(settings) {}

  void SetTitle(const std::string&) override {}
  void SetControlText(MainControl, const std::string&) override {}
  void EnableControl(MainControl, bool) override {}
  void ShowControl(MainControl, bool) override {}
  void PlaceControls(const std::vector<ControlPlacement>&) override {}
  void SetMinimumSize(int, int) override {}
  void SetColumns(StatusList, const std::vector<ListColumn>&) override {}
  void SetColumnHeader(StatusList, int, const std::string&) override {}
  void SetRows(StatusList, const std::vector<std::vector<std::string>>&) override {}
  void SetCell(StatusList, int, int, const std::string&) override {}
  void SelectRow(StatusList, int) override {}
  void StartTimer(int) override {}
  void ShowAboutBox() override {}
  void EndDialog(int) override { ended = true; }

  bool RunConnectionDialog(CConnectionDialog& dialog, CConnectionDialog::Mode mode) override {
    ConsoleConnectionView view;
    dialog.Open(view, mode);
    if (mode != CConnectionDialog::Mode::Connect) return false;
    // The desktop program's defaults, with nothing read at start.
    view.SetChecked(ConnectionDialogView::CheckBox::ReadParametersAtStart, false);
    view.SetChecked(ConnectionDialogView::CheckBox::ReadLogAtStart, false);
    if (!options_.timeout.empty()) view.SetTimeoutText(options_.timeout);
    const bool listed = options_.baud == 0 || view.ChooseBaud(options_.baud);
    if (!dialog.OnConfirm()) return false;
    if (!listed) settings_.baudRate = options_.baud;  // a rate the dialog does not offer
    return true;
  }

  bool ended = false;

 private:
  const LinkOptions& options_;
  ConnectionSettings& settings_;
};

// The phase dialog answered from the command line: --phase K applies phase K, without
// it (or with 0) the dialog is cancelled.
class ConsolePhaseView : public PhaseDialogView {
 public:
  ConsolePhaseView(CPhaseDialog& dialog, int phase) : dialog_(dialog), phase_(phase) {}
  void SetControlText(PhaseControl, const std::string&) override {}
  void ClearPhaseChoice() override {}
  void EnableApply(bool) override {}
  void RunModal() override {
    if (phase_ >= 1 && phase_ <= 3) {
      dialog_.OnPhaseClicked(static_cast<uint8_t>(phase_));
      dialog_.OnApply();
    } else {
      dialog_.OnCancel();
    }
  }
  void EndDialog() override {}

 private:
  CPhaseDialog& dialog_;
  int phase_;
};

// Turns SIGINT and SIGTERM into a task on the UI queue: the signals are blocked in
// every thread and taken by one waiting thread. Restores the signal mask on exit.
class InterruptWatcher {
 public:
  InterruptWatcher(UiQueue& queue, bool& interrupted) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGUSR2);  // ends the watcher
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    thread_ = std::thread([this, &queue, &interrupted] {
      int signal = 0;
      while (sigwait(&signals_, &signal) == 0) {
        if (signal == SIGUSR2) return;
        queue.Post(nullptr, [&interrupted] { interrupted = true; });
      }
    });
  }
  ~InterruptWatcher() {
    pthread_kill(thread_.native_handle(), SIGUSR2);
    thread_.join();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

 private:
  sigset_t signals_;
  sigset_t previous_;
  std::thread thread_;
};


ConsoleSession::ConsoleSession(const LinkOptions& options)
    : prompt_(options.yes), core_(std::make_unique<SupervisorCore>(prompt_)) {
  watcher_ = std::make_unique<InterruptWatcher>(core_->Queue(), interrupted_);
  core_->Connection().SetDefaultPortName(options.port);
  mainView_ = std::make_unique<ConsoleMainView>(options, core_->Settings());
  phaseView_ = std::make_unique<ConsolePhaseView>(core_->PhaseDialog(), options.phase);
  core_->PhaseDialog().AttachView(phaseView_.get());
  core_->MainDialog().OnInitDialog(*mainView_, 800, 600);
}

ConsoleSession::~ConsoleSession() {
  Exit();
  // The watcher's thread posts to the core's queue: it ends before the queue goes.
  watcher_.reset();
  core_->PhaseDialog().AttachView(nullptr);
  core_.reset();
}

bool ConsoleSession::Connect(const char* command) {
  prompt_.SetQuiet(true);  // the port's failure is reported here, with its reason
  core_->MainDialog().OnConnect();
  prompt_.SetQuiet(false);
  if (core_->MainDialog().ConnectionPhase() != 0) return true;
  std::fprintf(stderr, "kestrava-cli %s: %s %s: %s\n", command, prompt_.LastText().c_str(),
               core_->Settings().portName.c_str(), core_->Engine().LastOpenError().c_str());
  exited_ = true;  // nothing to close
  return false;
}

bool ConsoleSession::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  CMainDialog& main = core_->MainDialog();
  core_->Queue().PumpUntil(
      [&] {
        cameUp_ = cameUp_ || main.ConnectionPhase() == 2;
        return main.ConnectionPhase() == 0 || interrupted_ || done();
      },
      timeout);
  return done();
}

uint32_t ConsoleSession::CompletedCycles() const { return core_->MainDialog().CompletedCycles(); }

bool ConsoleSession::Connected() const { return core_->MainDialog().ConnectionPhase() != 0; }

void ConsoleSession::Exit() {
  if (exited_) return;
  exited_ = true;
  core_->MainDialog().OnExit();
  core_->Queue().PumpUntil([&] { return mainView_->ended; }, kCloseWait);
}

}  // namespace kestrava
