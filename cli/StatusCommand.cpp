#include "cli/StatusCommand.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/ModuleNames.h"
#include "cli/BackgroundPrinter.h"
#include "cli/CliOptions.h"
#include "cli/ConsoleSession.h"
#include "cli/JsonLine.h"
#include "cli/OptionParsing.h"
#include "cli/TerminalText.h"
#include "monitor/CMainDialog.h"
#include "monitor/PollCycle.h"
#include "monitor/StatusLists.h"
#include "trend/TrendClock.h"
#include "trend/TrendCsvFile.h"
#include "trend/TrendRecorder.h"

namespace kestrava {

namespace {

constexpr int kDefaultCycles = 2;
constexpr int kMaxCycles = 1000000;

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

// The cells hold what units sent (identification texts among them): each is printed as
// TerminalText makes it.
void PrintTable(std::string& out, const std::vector<std::string>& headers, const std::vector<ListColumn>& columns,
                const std::vector<StatusRow>& unitRows) {
  std::vector<std::vector<std::string>> rows;
  for (const StatusRow& row : unitRows) {
    std::vector<std::string>& cells = rows.emplace_back();
    for (const std::string& cell : row.cells) cells.push_back(TerminalText(cell));
  }
  std::vector<size_t> widths(headers.size());
  for (size_t c = 0; c < headers.size(); ++c) {
    widths[c] = Width(headers[c]);
    for (const std::vector<std::string>& cells : rows) widths[c] = std::max(widths[c], Width(cells.at(c)));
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
  for (const std::vector<std::string>& cells : rows) line(cells);
}

// True once the installation's own status has answered since the connection began: the
// system row shows the system's state (column 1) only after a system status reply was
// decoded, and a three-phase controller, the only one that answers for the installation
// while no phase is chosen, has a row only after it answered. A line where nothing
// answers leaves both as they were.
bool SystemAnswered(const StatusLists& lists) {
  if (lists.HasRow(kThreePhaseModule)) return true;
  for (const StatusRow& row : lists.ModuleRows())
    if (row.id == PollCycle::kSystem) return row.cells.size() > 1 && !row.cells[1].empty();
  return false;
}

nlohmann::ordered_json JsonRows(const std::vector<StatusRow>& rows) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const StatusRow& row : rows) list.push_back({{"id", row.id}, {"cells", row.cells}});
  return list;
}

// Both lists as the command prints them: tables, or one JSON line.
std::string ListsText(SupervisorCore& core, bool json) {
  const CMainDialog& main = core.MainDialog();
  const StatusLists& lists = main.Lists();
  std::string out;
  if (json) {
    nlohmann::ordered_json document;
    document["state"] = core.Engine().GetStateText();
    document["modules"] = JsonRows(lists.ModuleRows());
    document["bypass"] = JsonRows(lists.BypassRows());
    out = JsonLine(document) + "\n";
  } else {
    out = TerminalText(main.StatusText()) + "\n\n";
    std::vector<std::string> moduleHeaders;
    for (int c = 0; c < StatusLists::kModuleColumns; ++c) moduleHeaders.push_back(lists.ModuleHeader(c));
    PrintTable(out, moduleHeaders, StatusLists::ModuleColumns(), lists.ModuleRows());
    out += "\n";
    std::vector<std::string> bypassHeaders;
    for (const ListColumn& column : StatusLists::BypassColumns()) bypassHeaders.push_back(column.header);
    PrintTable(out, bypassHeaders, StatusLists::BypassColumns(), lists.BypassRows());
  }
  return out;
}

class StatusCommand : public Subcommand {
 public:
  const char* Name() const override { return "status"; }
  const char* Usage() const override {
    return "status --port NAME [--baud 1200|2400|4800|9600|19200] [--timeout 500-5000] [--cycles N] "
           "[--phase 0-3] [--watch] [--json] [--csv FILE]";
  }
  const char* Summary() const override { return "connect, poll and print both status lists"; }

  void AddOptions(CLI::App& app) override {
    link_.AddTo(app);
    AddTextOption(app, "--cycles", &cyclesText_, "N", "full poll cycles before the lists are printed (default 2)");
    AddFlag(app, "--watch", &watch_,
            "print the lists again after every cycle until interrupted (a reader that falls behind gets the "
            "newest lists)");
    AddFlag(app, "--json", &json_, "print JSON instead of tables");
    AddTextOption(app, "--csv", &csvText_, "FILE",
                  "also append the measurements to FILE (CSV, UTF-8): every cycle with --watch, else the "
                  "cycle printed; an existing FILE must be such a file");
  }

  bool CheckOptions(std::string* error) override {
    if (!link_.Check(error)) return false;
    if (cyclesText_.given && !ParseInt(cyclesText_.text.c_str(), 1, kMaxCycles, &cycles_))
      return *error = "--cycles must be a whole number from 1 up", false;
    if (csvText_.given && csvText_.text.empty()) return *error = "--csv needs a file name", false;
    return true;
  }

  int Run() override {
    // The trend file is opened first: a file that cannot be used stops the command
    // before anything is sent.
    SystemTrendClock clock;
    std::unique_ptr<TrendCsvFile> csv;
    if (csvText_.given) {
      std::string error;
      csv = TrendCsvFile::Open(csvText_.text, &error);
      if (csv == nullptr) {
        std::fprintf(stderr, "kestrava-cli status: %s\n", error.c_str());
        return 2;
      }
    }
    ConsoleSession session(link_);
    TrendRecorder& recorder = session.Core().TrendRecording();
    bool csvFailed = false;
    recorder.SetCsvFailureHandler([&csvFailed](const std::string& message) {
      std::fprintf(stderr, "kestrava-cli status: %s\n", message.c_str());
      csvFailed = true;
    });
    if (watch_ && csv != nullptr) recorder.StartCsv(std::move(csv));
    if (!session.Connect(Name())) return 1;
    // Until the cycles have run, or the link has closed (a port failure), or Ctrl-C. The
    // lists are printed from a thread of their own, so that a reader that does not keep
    // up holds neither the cycles nor the trend file's rows.
    BackgroundPrinter printer(STDOUT_FILENO);
    uint32_t printedAfter = 0;
    for (;;) {
      const uint32_t wanted = printedAfter == 0 ? static_cast<uint32_t>(cycles_) : printedAfter + 1;
      session.RunCycles(wanted);
      if (!session.Connected() || session.Interrupted()) break;
      printer.Print(ListsText(session.Core(), json_));
      printedAfter = session.CompletedCycles();
      if (!watch_) break;
    }
    // The trend file: without --watch the cycle printed goes in now; then it is closed.
    std::string csvError;
    if (csv != nullptr) {
      if (printedAfter > 0) csv->AppendCycle(clock.NowMs(), ReadTrendValues(session.Core().MainDialog().LastCycle()));
      if (!csv->Close()) csvError = csv->Error();
    } else {
      recorder.StopCsv(&csvError);
    }
    if (!csvError.empty()) {
      std::fprintf(stderr, "kestrava-cli status: %s\n", csvError.c_str());
      csvFailed = true;
    }
    const bool portFailed = !session.Connected();
    const bool systemAnswered = SystemAnswered(session.Core().MainDialog().Lists());
    const std::string stateText = session.Core().Engine().GetStateText();
    session.Exit();
    printer.Finish();
    if (portFailed) {
      std::fprintf(stderr, "kestrava-cli status: the link closed: %s\n", stateText.c_str());
      return 1;
    }
    if (!session.CameUp()) {
      std::fprintf(stderr, "kestrava-cli status: the link did not come up (%s)\n", stateText.c_str());
      return 1;
    }
    // The link counts as up once its probes are done, whether or not anything answered
    // them: only a system status reply shows that a system is there.
    if (!systemAnswered) {
      std::fprintf(stderr, "kestrava-cli status: the system status never answered (%s)\n", stateText.c_str());
      return 1;
    }
    return csvFailed ? 1 : 0;
  }

 private:
  LinkOptions link_;
  OptionText cyclesText_;
  int cycles_ = kDefaultCycles;
  bool watch_ = false;
  bool json_ = false;
  OptionText csvText_;
};

}  // namespace

std::unique_ptr<Subcommand> MakeStatusCommand() { return std::make_unique<StatusCommand>(); }

}  // namespace kestrava
