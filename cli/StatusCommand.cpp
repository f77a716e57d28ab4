#include "cli/StatusCommand.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/CConnectionDialog.h"
#include "cli/OptionParsing.h"
#include "app/ConnectionDialogView.h"
#include "app/Prompt.h"
#include "monitor/CMainDialog.h"
#include "monitor/CPhaseDialog.h"
#include "monitor/MainDialogView.h"
#include "monitor/PhaseDialogView.h"
#include "monitor/StatusLists.h"
#include "app/startup/SupervisorCore.h"

namespace kestrava {

const char kStatusUsage[] =
    "status --port NAME [--baud 1200|2400|4800|9600|19200] [--timeout 500-5000] [--cycles N] [--phase 0-3] "
    "[--watch] [--json]";

namespace {

constexpr int kDefaultCycles = 2;
constexpr int kMaxCycles = 1000000;
// Generous limits: the link needs seven probes of 400 ms to come up; closing is quick.
constexpr auto kCloseWait = std::chrono::seconds(60);

struct StatusOptions {
  std::string port;
  int baud = 0;          // 0: the connection dialog's default
  std::string timeout;   // empty: the connection dialog's default
  int cycles = kDefaultCycles;
  int phase = 0;
  bool watch = false;
  bool json = false;
};

bool ParseOptions(int argc, char** argv, StatusOptions* options, std::string* error) {
  auto fail = [error](std::string message) {
    *error = std::move(message);
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (option == "--watch") {
      options->watch = true;
    } else if (option == "--json") {
      options->json = true;
    } else if (option == "--port") {
      if (!ParsePort(value(), &options->port)) return fail(kPortError);
    } else if (option == "--baud") {
      if (!ParseBaud(value(), &options->baud)) return fail(kBaudError);
    } else if (option == "--timeout") {
      int ms = 0;
      const char* v = value();
      if (!ParseInt(v, CConnectionDialog::kMinTimeoutMs, CConnectionDialog::kMaxTimeoutMs, &ms))
        return fail("--timeout must be a number of milliseconds from 500 to 5000");
      options->timeout = v;
    } else if (option == "--cycles") {
      if (!ParseInt(value(), 1, kMaxCycles, &options->cycles)) return fail("--cycles must be a whole number from 1 up");
    } else if (option == "--phase") {
      if (!ParseInt(value(), 0, 3, &options->phase)) return fail("--phase must be 0, 1, 2 or 3");
    } else {
      return fail("unknown option '" + option + "'");
    }
  }
  if (options->port.empty()) return fail("--port is required");
  return true;
}

// Message boxes go to stderr; the last one is kept so that the command can add the
// reason a port failed.
class ConsolePrompt : public Prompt {
 public:
  PromptAnswer Message(const std::string& caption, const std::string& text, PromptButtons buttons,
                       PromptIcon) override {
    last = text;
    if (!quiet) std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    switch (buttons) {
      case PromptButtons::OkCancel:
      case PromptButtons::YesNoCancel:
      case PromptButtons::RetryCancel: return PromptAnswer::Cancel;
      case PromptButtons::YesNo: return PromptAnswer::No;
      case PromptButtons::Ok: break;
    }
    return PromptAnswer::Ok;
  }
  std::optional<std::string> OpenFile(const std::string&, const std::string&, const std::string&,
                                      const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> SaveFile(const std::string&, const std::string&, const std::string&,
                                      const std::string&) override {
    return std::nullopt;
  }

  std::string last;
  bool quiet = false;
};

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

// The main window on a console: mirrors the lists for printing; the connection dialog
// is confirmed with the command line's settings.
class ConsoleMainView : public MainDialogView {
 public:
  ConsoleMainView(const StatusOptions& options, ConnectionSettings& settings)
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
  const StatusOptions& options_;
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

// Width of a UTF-8 text in characters.
size_t Width(const std::string& text) {
  size_t width = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  return width;
}

std::string Pad(const std::string& text, size_t width, ColumnAlign align) {
  const std::string fill(width > Width(text) ? width - Width(text) : 0, ' ');
  return align == ColumnAlign::Right ? fill + text : text + fill;
}

void PrintTable(std::string& out, const std::vector<std::string>& headers, const std::vector<ListColumn>& columns,
                const std::vector<StatusRow>& rows) {
  std::vector<size_t> widths(headers.size());
  for (size_t c = 0; c < headers.size(); ++c) {
    widths[c] = Width(headers[c]);
    for (const StatusRow& row : rows) widths[c] = std::max(widths[c], Width(row.cells.at(c)));
  }
  const auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (size_t c = 0; c < cells.size(); ++c) {
      if (c > 0) text += "  ";
      text += Pad(cells[c], widths[c], columns[c].align);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text + "\n";
  };
  line(headers);
  for (const StatusRow& row : rows) line(row.cells);
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string JsonRows(const std::vector<StatusRow>& rows) {
  std::string out = "[";
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) out += ", ";
    out += "{\"id\": " + std::to_string(rows[r].id) + ", \"cells\": [";
    for (size_t c = 0; c < rows[r].cells.size(); ++c) {
      if (c > 0) out += ", ";
      out += JsonString(rows[r].cells[c]);
    }
    out += "]}";
  }
  return out + "]";
}

void PrintLists(SupervisorCore& core, bool json) {
  const CMainDialog& main = core.MainDialog();
  const StatusLists& lists = main.Lists();
  std::string out;
  if (json) {
    out = "{\"state\": " + JsonString(core.Engine().GetStateText()) + ", \"modules\": " +
          JsonRows(lists.ModuleRows()) + ", \"bypass\": " + JsonRows(lists.BypassRows()) + "}\n";
  } else {
    out = main.StatusText() + "\n\n";
    std::vector<std::string> moduleHeaders;
    for (int c = 0; c < StatusLists::kModuleColumns; ++c) moduleHeaders.push_back(lists.ModuleHeader(c));
    PrintTable(out, moduleHeaders, StatusLists::ModuleColumns(), lists.ModuleRows());
    out += "\n";
    std::vector<std::string> bypassHeaders;
    for (const ListColumn& column : StatusLists::BypassColumns()) bypassHeaders.push_back(column.header);
    PrintTable(out, bypassHeaders, StatusLists::BypassColumns(), lists.BypassRows());
  }
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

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

}  // namespace

int RunStatusCommand(int argc, char** argv) {
  StatusOptions options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "kestrava-cli status: %s\nusage: kestrava-cli %s\n", error.c_str(), kStatusUsage);
    return 2;
  }

  ConsolePrompt prompt;
  SupervisorCore core(prompt);
  bool interrupted = false;
  InterruptWatcher watcher(core.Queue(), interrupted);
  CMainDialog& main = core.MainDialog();
  core.Connection().SetDefaultPortName(options.port);
  ConsoleMainView view(options, core.Settings());
  ConsolePhaseView phaseView(core.PhaseDialog(), options.phase);
  core.PhaseDialog().AttachView(&phaseView);
  main.OnInitDialog(view, 800, 600);

  prompt.quiet = true;  // the port's failure is reported below, with its reason
  main.OnConnect();
  prompt.quiet = false;
  if (main.ConnectionPhase() == 0) {
    std::fprintf(stderr, "kestrava-cli status: %s %s: %s\n", prompt.last.c_str(), options.port.c_str(),
                 core.Engine().LastOpenError().c_str());
    core.PhaseDialog().AttachView(nullptr);
    return 1;
  }

  // Until the cycles have run, or the link has closed (a port failure), or Ctrl-C.
  const auto running = [&] { return main.ConnectionPhase() != 0 && !interrupted; };
  uint32_t printedAfter = 0;
  bool came = false;
  for (;;) {
    const uint32_t wanted = printedAfter == 0 ? static_cast<uint32_t>(options.cycles) : printedAfter + 1;
    core.Queue().PumpUntil([&] { return !running() || main.CompletedCycles() >= wanted; },
                           std::chrono::hours(24 * 365));
    came = came || main.ConnectionPhase() == 2;
    if (!running()) break;
    PrintLists(core, options.json);
    printedAfter = main.CompletedCycles();
    if (!options.watch) break;
  }

  const bool portFailed = main.ConnectionPhase() == 0;
  const std::string stateText = core.Engine().GetStateText();
  main.OnExit();
  core.Queue().PumpUntil([&] { return view.ended; }, kCloseWait);
  core.PhaseDialog().AttachView(nullptr);
  if (portFailed) {
    std::fprintf(stderr, "kestrava-cli status: the link closed: %s\n", stateText.c_str());
    return 1;
  }
  if (!came) {
    std::fprintf(stderr, "kestrava-cli status: the link did not come up (%s)\n", stateText.c_str());
    return 1;
  }
  return 0;
}

}  // namespace kestrava
