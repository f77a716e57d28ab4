#include "cli/ConsoleSession.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/InterruptWatcher.h"
#include "monitor/CConnectionDialog.h"
#include "monitor/CMainDialog.h"
#include "monitor/CPhaseDialog.h"
#include "monitor/ConnectionDialogView.h"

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

// Confirms the connection dialog with the command line's settings: the desktop
// program's defaults, the port, speed and time-out given, nothing read at start.
bool ConfirmFromCommandLine(CConnectionDialog& dialog, const LinkOptions& options, ConnectionSettings& settings) {
  ConsoleConnectionView view;
  dialog.Open(view, CConnectionDialog::Mode::Connect);
  view.SetChecked(ConnectionDialogView::CheckBox::ReadParametersAtStart, false);
  view.SetChecked(ConnectionDialogView::CheckBox::ReadLogAtStart, false);
  if (!options.timeout.empty()) view.SetTimeoutText(options.timeout);
  const bool listed = options.baud == 0 || view.ChooseBaud(options.baud);
  if (!dialog.OnConfirm()) return false;
  if (!listed) settings.baudRate = options.baud;  // a rate the dialog does not offer
  return true;
}

}  // namespace

ConsoleSession::ConsoleSession(const LinkOptions& options)
    : prompt_(options.yes), core_(std::make_unique<SupervisorCore>(prompt_)) {
  // The signals become a task on the UI queue.
  watcher_ = std::make_unique<InterruptWatcher>(
      [&queue = core_->Queue(), &interrupted = interrupted_] { queue.Post(nullptr, [&interrupted] { interrupted = true; }); });
  core_->Connection().SetDefaultPortName(options.port);
  mainView_ = std::make_unique<HeadlessMainView>([&options, this](CConnectionDialog& dialog) {
    return ConfirmFromCommandLine(dialog, options, core_->Settings());
  });
  phaseView_ = std::make_unique<FixedPhaseView>(core_->PhaseDialog(), options.phase, [this] {
    cyclesBeforePhase_ = core_->MainDialog().CompletedCycles() + 1;
  });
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
  // The message's first line: the port's own reason below carries the rest.
  const std::string message = prompt_.LastText().substr(0, prompt_.LastText().find('\n'));
  std::fprintf(stderr, "kestrava-cli %s: %s %s: %s\n", command, message.c_str(),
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

uint32_t ConsoleSession::CompletedCycles() const {
  const uint32_t all = core_->MainDialog().CompletedCycles();
  return all > cyclesBeforePhase_ ? all - cyclesBeforePhase_ : 0;
}

bool ConsoleSession::Connected() const { return core_->MainDialog().ConnectionPhase() != 0; }

bool ConsoleSession::LinkLost() {
  if (exited_ || core_->Engine().IsLinkUp()) return false;
  RunUntil([] { return false; }, kCloseWait);
  return true;
}

void ConsoleSession::Exit() {
  if (exited_) return;
  exited_ = true;
  // The command's outcome is told; what windows say while the link closes in order (a
  // read they had under way ending with "connection lost") is not the user's business.
  prompt_.SetQuiet(true);
  core_->MainDialog().OnExit();
  core_->Queue().PumpUntil([&] { return mainView_->Ended(); }, kCloseWait);
}

}  // namespace kestrava
