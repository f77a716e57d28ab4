/*
 * Connects a console session, opens an event log window with a view that writes to standard
 * output, and prints the rows once the read is judged over. CheckOptions has to come before Run,
 * because it turns the option texts into the unit and format that the rest uses. Run installs the
 * view maker before Read creates the window, which is how Read gets a view to print through. The
 * view drops row notifications until PrintAll has run with numbering; after that they print new
 * and changed rows while Run keeps the session going.
 */
#include "cli/LogCommand.h"

#include <cstdio>
#include <string>
#include <unordered_map>

#include <CLI/CLI.hpp>

#include "app/ModuleNames.h"
#include "cli/CliOptions.h"
#include "cli/ConsoleSession.h"
#include "cli/LogReadProgress.h"
#include "cli/LogRowFormat.h"
#include "cli/OptionParsing.h"
#include "eventlog/CEventLogWindow.h"
#include "eventlog/EventLogView.h"
#include "monitor/CMainDialog.h"

namespace kestrava {

namespace {

// The log window on a console: silent while the log is read. Once following, every
// event row is printed when it is placed and again, under the same number, whenever one
// of its cells changes; the rows of the first read are numbered in list order.
class ConsoleLogView : public EventLogView {
 public:
  ConsoleLogView(const CEventLogWindow& window, LogFormat format) : window_(window), format_(format) {}

  // Prints every event row of the list; with `numbered`, each under a new number, and
  // from then on follows.
  void PrintAll(bool numbered) {
    std::string out = LogFormatHeader(format_, numbered);
    const LogRowList& rows = window_.List().Rows();
    for (int i = 0; i < rows.Count(); ++i) {
      // Rows without an item are passed over before NumberOf is reached, so they leave no gap: an
      // item, an empty row and another item give the numbers 1 and 2.
      if (rows.Item(i) == nullptr) continue;
      out += FormatLogRow(format_, rows, i, numbered ? NumberOf(rows.Item(i)) : 0);
    }
    Write(out);
    // Without numbering this stays false and PrintRow drops later notifications, so a plain read
    // prints its rows once.
    following_ = numbered;
  }

  void SetTitle(const std::string&) override {}
  void EnableButton(LogButton, bool) override {}
  void Restore() override {}
  void Hide() override {}
  void RowInserted(int position) override { PrintRow(position); }
  void RowRemoved(int) override {}
  void CellChanged(int position, int) override { PrintRow(position); }
  // Both ends are included: first 2 and last 4 print rows 2, 3 and 4.
  void ColumnChanged(int first, int last, int) override {
    for (int position = first; position <= last; ++position) PrintRow(position);
  }
  // The row pointers are forgotten but nextNumber_ goes on: if 1 to 5 were given out before, the
  // next row gets 6, so no old number is taken over by a different event.
  void AllRowsRemoved() override { numbers_.clear(); }

 private:
  int NumberOf(const LogRow* row) {
    // Inserts only when the row is not yet known, so a row that holds number 3 gets 3 again and
    // the counter moves for new rows alone.
    auto [at, added] = numbers_.try_emplace(row, nextNumber_);
    if (added) ++nextNumber_;
    return at->second;
  }
  void PrintRow(int position) {
    const LogRowList& rows = window_.List().Rows();
    if (!following_ || rows.Item(position) == nullptr) return;  // not the status row
    Write(FormatLogRow(format_, rows, position, NumberOf(rows.Item(position))));
  }
  static void Write(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    // Standard output is usually block-buffered when it goes to a pipe or file, so without the
    // flush a reader following the log would see rows late.
    std::fflush(stdout);
  }

  // Held by reference, so the window has to outlive this view.
  const CEventLogWindow& window_;
  const LogFormat format_;
  bool following_ = false;
  // Rows keep their item while they are in the list, also when a dated chain row is
  // placed again.
  std::unordered_map<const LogRow*, int> numbers_;
  int nextNumber_ = 1;
};

class LogCommand : public Subcommand {
 public:
  const char* Name() const override { return "log"; }
  const char* Usage() const override {
    return "log --port NAME (--module N | --system) [--baud B] [--timeout MS] [--phase 0-3] "
           "[--format text|csv|json] [--out FILE] [--follow] [--yes]";
  }
  const char* Summary() const override { return "read the event log of one unit or of the system and print it"; }

  void AddOptions(CLI::App& app) override {
    link_.AddTo(app);
    AddTextOption(app, "--module", &moduleText_, "N",
                  "the unit whose log to read: 0 off the control bus, 1 .. 20 a module, 21 the bypass, "
                  "22 the three-phase controller");
    AddFlag(app, "--system", &system_, "read the logs of all units side by side");
    AddTextOption(app, "--format", &formatText_, "text|csv|json",
                  "text: the window's four columns, tab-separated (default); csv: UTF-8 with a header row; "
                  "json: one object per line. csv and json carry the time in ISO 8601 with its UTC offset, "
                  "the units and the event code");
    AddTextOption(app, "--out", &outText_, "FILE", "also write the log's text file (code page 1251) to FILE");
    AddFlag(app, "--follow", &follow_,
            "then go on printing new events until interrupted; rows are numbered first, and a row "
            "printed again under a number it already had replaces that row");
  }

  bool CheckOptions(std::string* error) override {
    if (!link_.Check(error)) return false;
    // Equality catches both bad cases at once: neither option given (false == false) and both
    // given (true == true).
    if (moduleText_.given == system_) return *error = "give either --module N or --system", false;
    if (moduleText_.given && !ParseInt(moduleText_.text.c_str(), kModuleOffBus, kThreePhaseModule, &unit_))
      return *error = "--module must be a unit from 0 to 22", false;
    if (system_) unit_ = kSystemModule;
    if (formatText_.given && !ParseLogFormat(formatText_.text, &format_))
      return *error = "--format must be text, csv or json", false;
    if (outText_.given && outText_.text.empty()) return *error = "--out needs a file name", false;
    return true;
  }

  int Run() override {
    ConsoleSession session(link_);
    SupervisorCore& core = session.Core();
    ConsoleLogView* view = nullptr;
    // The maker gives the view away and keeps only a raw pointer to it in Run's local variable.
    // Read takes that variable by reference and so sees it filled once the window has been made; a
    // pointer still null there means no console view was built.
    core.LogWindows().SetViewMaker([this, &view](CEventLogWindow& window) {
      auto console = std::make_unique<ConsoleLogView>(window, format_);
      view = console.get();
      return console;
    });
    if (!session.Connect(Name())) return 1;
    int status = Read(session, view);
    // Only a status of 0 leads to following, which matches PrintAll: numbering, and with it
    // printing on change, is switched on for a complete read alone.
    if (status == 0 && follow_) {
      // The condition is never met, so this wait ends by an interrupt or by the loss of the link.
      // An interrupt keeps status 0; otherwise the status becomes 1.
      session.RunUntil([] { return false; });
      if (!session.Interrupted()) status = Failed(session, "the link closed");
    }
    // Reached after every successful Connect, also when the read failed, so the session is closed
    // in order before the status is returned.
    session.Exit();
    return status;
  }

 private:
  int Failed(ConsoleSession& session, const char* what) {
    session.LinkLost();  // a link going down is told with its final state
    std::fprintf(stderr, "kestrava-cli log: %s (%s)\n", what, session.Core().Engine().GetStateText().c_str());
    return 1;
  }
  static int Interrupted() {
    std::fputs("kestrava-cli log: interrupted before the log was read: the log is incomplete\n", stderr);
    return 1;
  }

  // Opens the window once the link is up and waits until every unit there is read.
  int Read(ConsoleSession& session, ConsoleLogView*& view) {
    SupervisorCore& core = session.Core();
    CMainDialog& main = core.MainDialog();
    session.RunUntil([&] { return core.Engine().IsLinkUp(); });
    // Tested before the link state, so that an interrupt during the connection is reported as one
    // and not as a link that did not come up.
    if (session.Interrupted()) return Interrupted();
    if (!core.Engine().IsLinkUp()) return Failed(session, "the link did not come up");
    main.LogWindows().Enter(unit_, core.LogWindows().Create(unit_));
    // The cast gives null both when no window is found for the unit and when the one found is of
    // another type; either way there is nothing to read from.
    auto* window = dynamic_cast<CEventLogWindow*>(main.LogWindows().Find(unit_));
    if (window == nullptr || view == nullptr) return Failed(session, "the log window could not be made");
    // The session counts cycles from its own start, so the count at opening is subtracted: opened
    // at 12 and now at 42 gives 30, which is kCyclesToDecide.
    const uint32_t opened = session.CompletedCycles();
    LogReadVerdict verdict;
    // The verdict is worked out afresh at each check and kept outside the lambda, so the last one
    // is still there after the wait. If it is still Pending then, the wait was cut off and not
    // completed.
    session.RunUntil([&] {
      verdict = JudgeLogRead(*window, main, session.CompletedCycles() - opened);
      return verdict.outcome != LogReadOutcome::Pending;
    });
    if (session.Interrupted()) return Interrupted();
    // A link lost under the read is told with the port's reason.
    if (!core.Engine().IsLinkUp() || verdict.outcome == LogReadOutcome::Pending)
      return Failed(session, "the log was not read");
    if (verdict.outcome == LogReadOutcome::NothingRead) return Failed(session, "no log was read");
    const bool complete = verdict.outcome == LogReadOutcome::Complete;
    // An incomplete log is still printed, but without numbers even under --follow, because no
    // updates will come that could refer to them.
    view->PrintAll(follow_ && complete);
    // The file is written for an incomplete log too. A failed write returns 2 ahead of the check
    // for completeness below, so it decides the exit status.
    if (outText_.given && !window->SaveTextFile(outText_.text)) {
      std::fprintf(stderr, "kestrava-cli log: cannot write %s\n", outText_.text.c_str());
      return 2;
    }
    if (!complete) {
      std::string names;
      for (const int unit : verdict.incomplete) names += (names.empty() ? "" : ", ") + ModuleName(unit, kNameFull);
      std::fprintf(stderr, "kestrava-cli log: the log is incomplete: %s could not be read to its end\n",
                   names.c_str());
      return 1;
    }
    return 0;
  }

  LinkOptions link_;
  OptionText moduleText_;
  OptionText formatText_;
  OptionText outText_;
  bool system_ = false;
  bool follow_ = false;
  int unit_ = 0;
  LogFormat format_ = LogFormat::Text;
};

}  // namespace

std::unique_ptr<Subcommand> MakeLogCommand() { return std::make_unique<LogCommand>(); }

}  // namespace kestrava
