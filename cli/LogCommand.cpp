/*
 * Reads event logs through the same log window the desktop program uses and prints its rows,
 * separated by tabs. Run installs a console view maker, connects, and lets Read open the window
 * and pump the queue until the units' readers have settled; the rows are then printed in one go.
 * With --follow the view is switched on afterwards and prints events as the window reports them.
 * The view maker must be set before the window is created, since that is how Run gets hold of the
 * view.
 */
#include "cli/LogCommand.h"

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "app/ModuleNames.h"
#include "cli/CliOptions.h"
#include "cli/ConsoleSession.h"
#include "cli/OptionParsing.h"
#include "eventlog/CEventLogWindow.h"
#include "eventlog/EventLogView.h"
#include "monitor/CMainDialog.h"
#include "monitor/ModuleState.h"

namespace kestrava {

namespace {

// Full poll cycles after which a unit that has not been reported counts as absent.
constexpr uint32_t kCyclesToBeSeen = 3;

// Tabs stand between cells only, so a row has one tab fewer than it has columns.
void PrintRow(const LogRowList& rows, int position) {
  std::string line;
  for (int column = 0; column < LogRowList::kColumns; ++column) {
    if (column > 0) line += '\t';
    line += rows.Cell(position, column);
  }
  line += '\n';
  std::fputs(line.c_str(), stdout);
}

// The log window on a console: silent while the log is read; once following, every new
// event row is printed as it is placed, and again when another unit's report of the same
// event joins it (its module column changes).
class ConsoleLogView : public EventLogView {
 public:
  explicit ConsoleLogView(const CEventLogWindow& window) : window_(window) {}
  void Follow() { following_ = true; }

  void SetTitle(const std::string&) override {}
  void EnableButton(LogButton, bool) override {}
  void Restore() override {}
  void Hide() override {}
  void RowInserted(int position) override { PrintEventRow(position); }
  void RowRemoved(int) override {}
  void CellChanged(int position, int column) override {
    if (column == kModulesColumn) PrintEventRow(position);
  }
  void ColumnChanged(int, int, int) override {}
  void AllRowsRemoved() override {}

 private:
  static constexpr int kModulesColumn = 2;

  void PrintEventRow(int position) {
    const LogRowList& rows = window_.List().Rows();
    // Rows placed during the initial read are skipped here because Read prints the finished list
    // itself; printing them in both places would double them.
    if (!following_ || rows.Item(position) == nullptr) return;  // not the status row
    PrintRow(rows, position);
    // Output to a pipe is buffered, so without the flush a reader would see events late.
    std::fflush(stdout);
  }

  // Held by reference: the window has to outlive its view.
  const CEventLogWindow& window_;
  bool following_ = false;
};

// A reader in one of these states is not waited for any longer. GivenUp is among them so that one
// failing unit cannot hold up the rest.
bool Settled(LogReaderState state) {
  return state == LogReaderState::NotSeen || state == LogReaderState::UpToDate || state == LogReaderState::GivenUp;
}

class LogCommand : public Subcommand {
 public:
  const char* Name() const override { return "log"; }
  const char* Usage() const override {
    return "log --port NAME (--module N | --system) [--baud B] [--timeout MS] [--phase 0-3] [--out FILE] "
           "[--follow] [--yes]";
  }
  const char* Summary() const override { return "read the event log of one unit or of the system and print it"; }

  void AddOptions(CLI::App& app) override {
    link_.AddTo(app);
    AddTextOption(app, "--module", &moduleText_, "N",
                  "the unit whose log to read: 0 off the control bus, 1 .. 20 a module, 21 the bypass, "
                  "22 the three-phase controller");
    AddFlag(app, "--system", &system_, "read the logs of all units side by side");
    AddTextOption(app, "--out", &outText_, "FILE", "also write the log's text file (code page 1251) to FILE");
    AddFlag(app, "--follow", &follow_, "then go on printing new events until interrupted");
  }

  bool CheckOptions(std::string* error) override {
    if (!link_.Check(error)) return false;
    // Equal means both or neither were given, and either case is refused.
    if (moduleText_.given == system_) return *error = "give either --module N or --system", false;
    if (moduleText_.given && !ParseInt(moduleText_.text.c_str(), kModuleOffBus, kThreePhaseModule, &unit_))
      return *error = "--module must be a unit from 0 to 22", false;
    // The system log is addressed as a unit number of its own, so Read needs no separate path for
    // it.
    if (system_) unit_ = kSystemModule;
    if (outText_.given && outText_.text.empty()) return *error = "--out needs a file name", false;
    return true;
  }

  int Run() override {
    ConsoleSession session(link_);
    SupervisorCore& core = session.Core();
    ConsoleLogView* view = nullptr;
    // The window takes ownership of the view; `view` is only a borrowed pointer, set when Read
    // creates the window.
    core.LogWindows().SetViewMaker([&view](CEventLogWindow& window) {
      auto console = std::make_unique<ConsoleLogView>(window);
      view = console.get();
      return console;
    });
    // Connect has already printed the reason.
    if (!session.Connect(Name())) return 1;
    int status = Read(session, view);
    if (status == 0 && follow_) {
      view->Follow();
      // The condition never holds, so following ends through an interrupt or a closed link. An
      // interrupt is the normal end and keeps status 0.
      session.RunUntil([] { return false; });
      if (!session.Interrupted()) status = Failed(session, "the link closed");
    }
    session.Exit();
    return status;
  }

 private:
  // Returns the exit status 1, so callers can report and leave in one statement.
  int Failed(ConsoleSession& session, const char* what) {
    session.LinkLost();  // a link going down is told with its final state
    std::fprintf(stderr, "kestrava-cli log: %s (%s)\n", what, session.Core().Engine().GetStateText().c_str());
    return 1;
  }

  // Opens the window once the link is up and waits until every unit reported is read.
  int Read(ConsoleSession& session, ConsoleLogView*& view) {
    SupervisorCore& core = session.Core();
    CMainDialog& main = core.MainDialog();
    // This wait also ends on an interrupt or a closed link, hence the two tests after it.
    session.RunUntil([&] { return core.Engine().IsLinkUp(); });
    if (session.Interrupted()) return 0;
    if (!core.Engine().IsLinkUp()) return Failed(session, "the link did not come up");
    main.LogWindows().Enter(unit_, core.LogWindows().Create(unit_));
    // Yields null both when no window was entered and when it is of another type.
    auto* window = dynamic_cast<CEventLogWindow*>(main.LogWindows().Find(unit_));
    if (window == nullptr || view == nullptr) return Failed(session, "the log window could not be made");
    // Baseline for judging absence: if 7 cycles were complete at this point, a unit still not seen
    // counts as absent from cycle 10 on.
    const uint32_t opened = session.CompletedCycles();
    // True once the window is idle and no reader is still at work. NotSeen counts as settled, yet
    // a unit the poll cycle has identified gets the full three cycles to appear. If no unit has
    // been seen at all, the same three cycles must pass before the wait ends.
    const auto read = [&] {
      if (window->State() != LogWindowState::Waiting) return false;
      bool anySeen = false;
      for (int unit = kModuleOffBus; unit <= kThreePhaseModule; ++unit) {
        const ModuleLogReader* reader = window->Reader(unit);
        // Units for which this window has no reader play no part.
        if (reader == nullptr) continue;
        if (!Settled(reader->state)) return false;
        anySeen = anySeen || reader->state != LogReaderState::NotSeen;
        // A unit the poll cycle knows must have been reported and read first.
        if (reader->state == LogReaderState::NotSeen && main.Cycle().State(unit) == ModuleState::Identified &&
            session.CompletedCycles() < opened + kCyclesToBeSeen)
          return false;
      }
      return anySeen || session.CompletedCycles() >= opened + kCyclesToBeSeen;
    };
    // A stopped window ends the wait too, and is told apart from success below.
    const bool done = session.RunUntil([&] { return read() || window->State() == LogWindowState::Stopped; });
    if (session.Interrupted()) return 0;
    if (!done || window->State() == LogWindowState::Stopped) return Failed(session, "the log was not read");
    const LogRowList& rows = window->List().Rows();
    // One log read to the end is enough: units given up or not seen cause failure only when no
    // other unit was read.
    bool anyRead = false;
    for (int unit = kModuleOffBus; unit <= kThreePhaseModule; ++unit) {
      const ModuleLogReader* reader = window->Reader(unit);
      if (reader != nullptr && reader->state == LogReaderState::UpToDate) anyRead = true;
    }
    if (!anyRead) return Failed(session, "no log was read");
    // Rows without an item are status rows, not events.
    for (int i = 0; i < rows.Count(); ++i)
      if (rows.Item(i) != nullptr) PrintRow(rows, i);
    std::fflush(stdout);
    // The rows are already on standard output when this fails. Status 2 also keeps Run from going
    // on to follow.
    if (outText_.given && !window->SaveTextFile(outText_.text)) {
      std::fprintf(stderr, "kestrava-cli log: cannot write %s\n", outText_.text.c_str());
      return 2;
    }
    return 0;
  }

  LinkOptions link_;
  OptionText moduleText_;
  OptionText outText_;
  bool system_ = false;
  bool follow_ = false;
  // Set by CheckOptions, from --module or --system, before Run uses it.
  int unit_ = 0;
};

}  // namespace

std::unique_ptr<Subcommand> MakeLogCommand() { return std::make_unique<LogCommand>(); }

}  // namespace kestrava
