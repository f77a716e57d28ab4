#include "cli/ConsoleUpdateWindow.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "app/Prompt.h"
#include "cli/ConsoleSession.h"
#include "link/LinkEngine.h"
#include "monitor/CMainDialog.h"
#include "monitor/ModuleState.h"
#include "monitor/PollCycle.h"
#include "update/FirmwareUpdateView.h"

namespace kestrava {

namespace {

constexpr int kBarWidth = 30;
// Poll cycles within which the probes have reached every address.
constexpr uint32_t kMaxProbeCycles = 30;
// How long a cancelled or broken-off procedure may take to reach its end.
constexpr auto kEndWait = std::chrono::seconds(60);

}  // namespace

// The update window on a console: a progress bar on standard error while programming,
// redrawn in place on a terminal, one line per 10 % otherwise.
class ConsoleUpdateView : public FirmwareUpdateView {
 public:
  explicit ConsoleUpdateView(const CFirmwareUpdateDialog& dialog)
      : dialog_(dialog), terminal_(isatty(STDERR_FILENO) == 1) {}

  void SetTitle(const std::string&) override {}
  void SetControlText(UpdateControl, const std::string&) override {}
  void EnableControl(UpdateControl, bool) override {}
  void SetProgressRange(int maximum) override {
    maximum_ = maximum;
    lastTenth_ = -1;
  }
  void SetProgress(int value) override {
    const UpdateState state = dialog_.State();
    if (maximum_ <= 0 || value <= 0 || (state != UpdateState::Program && state != UpdateState::Erasing)) return;
    const int percent = static_cast<int>(static_cast<long long>(value) * 100 / maximum_);
    const std::string line = Line(percent);
    if (terminal_) {
      std::fprintf(stderr, "\r%s", line.c_str());
      open_ = true;
    } else if (percent / 10 > lastTenth_) {
      lastTenth_ = percent / 10;
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
  }
  void ShowRestored() override {}
  void HideWindow() override {}

  // Ends a bar drawn in place, so that what follows starts on a line of its own.
  void EndLine() {
    if (!open_) return;
    std::fputc('\n', stderr);
    open_ = false;
  }

 private:
  std::string Line(int percent) const {
    const int filled = percent * kBarWidth / 100;
    std::string line = "[";
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(kBarWidth - filled), '.');
    line += "] ";
    line += std::to_string(percent);
    line += " %  ";
    line += std::to_string(dialog_.RecordsTaken());
    line += '/';
    line += std::to_string(dialog_.File().RecordCount());
    line += " records";
    return line;
  }

  const CFirmwareUpdateDialog& dialog_;
  const bool terminal_;
  int maximum_ = 0;
  int lastTenth_ = -1;
  bool open_ = false;
};

// The window's prompt on a console: the file dialog chooses the file named on the
// command line; message boxes go to the session's prompt after the progress line, the
// confirmation of the file (the procedure's one question with OK and Cancel) with the
// command's own text.
class ConsoleUpdatePrompt : public Prompt {
 public:
  ConsoleUpdatePrompt(Prompt& console, std::string file, std::string confirmation)
      : console_(console), file_(std::move(file)), confirmation_(std::move(confirmation)) {}

  void AttachView(ConsoleUpdateView* view) { view_ = view; }

  PromptAnswer Message(const std::string& caption, const std::string& text, PromptButtons buttons,
                       PromptIcon icon) override {
    if (view_ != nullptr) view_->EndLine();
    const bool confirmation = buttons == PromptButtons::OkCancel && !confirmation_.empty();
    return console_.Message(caption, confirmation ? confirmation_ : text, buttons, icon);
  }
  std::optional<std::string> OpenFile(const std::string&, const std::string&, const std::string&,
                                      const std::string&) override {
    if (file_.empty()) return std::nullopt;
    return file_;
  }
  std::optional<std::string> SaveFile(const std::string&, const std::string&, const std::string&,
                                      const std::string&) override {
    return std::nullopt;
  }

 private:
  Prompt& console_;
  std::string file_;
  std::string confirmation_;
  ConsoleUpdateView* view_ = nullptr;
};

ConsoleUpdateWindow::ConsoleUpdateWindow(ConsoleSession& session, const char* command, std::string file,
                                         std::string confirmation)
    : session_(session),
      command_(command),
      prompt_(std::make_unique<ConsoleUpdatePrompt>(session.Prompt(), std::move(file), std::move(confirmation))) {
  SupervisorCore& core = session.Core();
  dialog_ = std::make_unique<CFirmwareUpdateDialog>(core.Queue(), core.Engine(), core.Settings(), core.MainDialog(),
                                                    core.Password(), *prompt_);
  view_ = std::make_unique<ConsoleUpdateView>(*dialog_);
  prompt_->AttachView(view_.get());
  dialog_->OnInitDialog(*view_);
}

ConsoleUpdateWindow::~ConsoleUpdateWindow() = default;

bool ConsoleUpdateWindow::WaitForProbes(int module) {
  const PollCycle& cycle = session_.Core().MainDialog().Cycle();
  const auto decided = [&](int unit) { return cycle.State(unit) != ModuleState::Unconfirmed; };
  session_.RunUntil([&] {
    return session_.CompletedCycles() >= kMaxProbeCycles ||
           (session_.CompletedCycles() >= 1 && decided(kUpdateModule) && decided(module));
  });
  if (session_.Connected() && !session_.Interrupted() && session_.CompletedCycles() > 0) return true;
  Broken(session_.Interrupted() ? "interrupted" : "the link did not come up");
  return false;
}

bool ConsoleUpdateWindow::RunProcedure() {
  CFirmwareUpdateDialog& dialog = *dialog_;
  session_.RunUntil([&] { return dialog.IsIdle(); });
  const bool interrupted = session_.Interrupted() && !dialog.IsIdle();
  if (interrupted) dialog.OnCancel();
  // A link that closed or a cancel still brings a result that ends the procedure.
  session_.Core().Queue().PumpUntil([&] { return dialog.IsIdle(); }, kEndWait);
  view_->EndLine();
  return !interrupted;
}

int ConsoleUpdateWindow::Broken(const std::string& what) {
  std::fprintf(stderr, "kestrava-cli %s: %s (%s)\n", command_, what.c_str(),
               session_.Core().Engine().GetStateText().c_str());
  return 1;
}

void ConsoleUpdateWindow::TellIfInLoader() {
  if (dialog_->Module() != kUpdateModule && !session_.Core().MainDialog().IsModulePresent(kUpdateModule)) return;
  const std::string& port = session_.Core().Settings().portName;
  std::fprintf(stderr,
               "kestrava-cli %s: a module waits in its loader at the update address 24 and does not run its "
               "firmware; load the update file into it with\n  kestrava-cli update --port %s --module 24 FILE --yes\n"
               "or restart it with\n  kestrava-cli restart --port %s --module 24\n",
               command_, port.c_str(), port.c_str());
}

}  // namespace kestrava
