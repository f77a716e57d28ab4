#include "cli/ParamsCommand.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "access/CPasswordDialog.h"
#include "app/Format.h"
#include "app/StringTable.h"
#include "app/TextHelpers.h"
#include "cli/CliOptions.h"
#include "cli/ConsolePrompt.h"
#include "cli/ConsoleSession.h"
#include "cli/ParameterAssignment.h"
#include "cli/ParameterComparison.h"
#include "cli/ParameterListing.h"
#include "cli/PasswordInput.h"
#include "cli/TerminalText.h"
#include "params/CParameterBar.h"

namespace kestrava {

namespace {

constexpr uint32_t kCyclesBeforeRead = 2;
constexpr int kDifferencesFound = 3;

enum class Verb { Read, Defaults, Write, Diff, Set };

// Help and usage lines of a verb in the project's own form.
class VerbFormatter : public CLI::Formatter {
 public:
  explicit VerbFormatter(std::string usage) : usage_(std::move(usage)) {}
  std::string make_usage(const CLI::App*, std::string) const override { return "usage: kestrava-cli " + usage_ + "\n"; }

 private:
  std::string usage_;
};

// One verb with its own options.
struct VerbOptions {
  VerbOptions(Verb v, const char* n, std::string u, const char* s) : verb(v), name(n), usage(std::move(u)), summary(s) {}
  VerbOptions(const VerbOptions&) = delete;
  VerbOptions& operator=(const VerbOptions&) = delete;

  // The windows the verb takes: those with parameter files, or all three.
  bool FilesOnly() const { return verb == Verb::Write || verb == Verb::Diff; }

  Verb verb;
  const char* name;
  std::string usage;
  const char* summary;
  CLI::App* app = nullptr;
  bool help = false;
  LinkOptions link;
  // One value each, so that the FILE after them stays a positional argument.
  std::string set;
  std::string out;
  std::string comment;
  CLI::Option* outOption = nullptr;
  CLI::Option* commentOption = nullptr;
  std::string file;                      // write
  std::vector<std::string> files;        // diff: one or two
  std::vector<std::string> assignments;  // set: KEY=VALUE
  bool json = false;
  bool dryRun = false;
  PasswordInput password{"--password-file", "control password"};  // write and set
};

constexpr char kLinkUsage[] = "[--baud B] [--timeout MS] [--phase 0-3] [--yes]";

class ParamsCommand : public Subcommand {
 public:
  ParamsCommand() {
    Add(Verb::Read, "read",
        "params read --port NAME --set inverter|bypass|system [--out FILE [--comment TEXT]] [--json] ",
        "read the parameters of the window's module and print them");
    Add(Verb::Defaults, "defaults",
        "params defaults --port NAME --set inverter|bypass|system [--out FILE [--comment TEXT]] [--json] ",
        "read the factory values (then the current ones) and print them");
    Add(Verb::Write, "write",
        "params write --port NAME --set inverter|bypass FILE [--dry-run] [--password-file FILE] ",
        "load a parameter file and set what it changes");
    Add(Verb::Diff, "diff",
        "params diff FILE FILE | params diff --port NAME --set inverter|bypass FILE ",
        "print the parameters where two files, or a file and the module, differ");
    Add(Verb::Set, "set",
        "params set --port NAME --set inverter|bypass|system KEY=VALUE... [--password-file FILE] ",
        "set single parameters as the window's \"Установить параметры\" does");
  }

  const char* Name() const override { return "params"; }
  const char* Usage() const override {
    return "params read|defaults|write|diff|set --port NAME --set WINDOW ... (params VERB --help)";
  }
  const char* ErrorUsage() const override {
    for (const auto& verb : verbs_)
      if (verb->app->parsed()) return verb->usage.c_str();
    return Usage();
  }
  const char* Summary() const override {
    return "read, write, compare or set the parameters of a window, or read its factory values";
  }

  void AddOptions(CLI::App& app) override {
    app.require_subcommand(1, 1);
    for (auto& owned : verbs_) {
      VerbOptions& verb = *owned;
      CLI::App* sub = app.add_subcommand(verb.name, verb.summary);
      verb.app = sub;
      sub->formatter(std::make_shared<VerbFormatter>(verb.usage));
      sub->set_help_flag();
      AddFlag(*sub, "-h,--help", &verb.help, "print this help and exit");
      sub->allow_extras();
      verb.link.AddTo(*sub);
      sub->add_option("--set", verb.set,
                      verb.FilesOnly() ? "the parameter window: inverter or bypass"
                                       : "the parameter window: inverter, bypass or system")
          ->type_name(verb.FilesOnly() ? "inverter|bypass" : "inverter|bypass|system");
      switch (verb.verb) {
        case Verb::Read:
        case Verb::Defaults:
          verb.outOption =
              sub->add_option("--out", verb.out, "then save the parameters to FILE (inverter and bypass)")->type_name("FILE");
          verb.commentOption =
              sub->add_option("--comment", verb.comment, "the comment the saved file carries (with --out)")->type_name("TEXT");
          AddFlag(*sub, "--json", &verb.json, "print JSON instead of lines");
          break;
        case Verb::Write:
          sub->add_option("FILE", verb.file, "the parameter file to load (ipr or bpr)")->type_name("");
          AddFlag(*sub, "--dry-run", &verb.dryRun, "print what would be set and send no set");
          verb.password.AddTo(*sub, "the control password, from the first line of FILE");
          break;
        case Verb::Diff:
          sub->add_option("FILE", verb.files, "two parameter files, or with --port one file to compare with the module")
              ->type_name("");
          break;
        case Verb::Set:
          sub->add_option("KEY=VALUE", verb.assignments,
                          "a parameter's keyword and its value: as in a parameter file, or a number alone")
              ->type_name("");
          verb.password.AddTo(*sub, "the control password, from the first line of FILE");
          break;
      }
    }
  }

  bool CheckOptions(std::string* error) override {
    for (auto& owned : verbs_) {
      VerbOptions& verb = *owned;
      if (!verb.app->parsed()) continue;
      chosen_ = &verb;
      if (verb.help) return true;
      if (UnexpectedArgument(*verb.app, error)) return false;
      if (verb.verb == Verb::Diff) return CheckDiff(verb, error);
      if (!verb.link.Check(error)) return false;
      if (!CheckWindow(verb, error)) return false;
      if (verb.verb == Verb::Write && verb.file.empty()) return *error = "params write needs the FILE to load", false;
      if (verb.verb == Verb::Set && verb.assignments.empty())
        return *error = "params set needs at least one KEY=VALUE", false;
      if (verb.outOption != nullptr && verb.outOption->count() > 0 && (verb.out.empty() || !HasFiles(verb)))
        return *error = "--out takes a file name and works with --set inverter or bypass", false;
      if (verb.commentOption != nullptr && verb.commentOption->count() > 0 && verb.outOption->count() == 0)
        return *error = "--comment goes with --out (the comment is saved in the file)", false;
      return true;
    }
    return *error = "name one of read, defaults, write, diff or set", false;
  }

  int Run() override {
    if (chosen_->help) {
      std::fputs(chosen_->app->help().c_str(), stdout);
      return 0;
    }
    if (chosen_->verb == Verb::Diff && chosen_->files.size() == 2) return DiffFiles();
    // A file's password is read before the link opens, so that a bad file ends the
    // command at once; it is held once the link is up.
    std::string error;
    if (chosen_->password.FileGiven() && !chosen_->password.Read(password_, false, std::string(), &error)) {
      std::fprintf(stderr, "kestrava-cli params %s: %s\n", chosen_->name, error.c_str());
      return 2;
    }
    ConsoleSession session(chosen_->link);
    const int status = RunWithSession(session);
    WipeText(password_);
    session.Exit();
    return status;
  }

 private:
  void Add(Verb verb, const char* name, const char* usage, const char* summary) {
    verbs_.emplace_back(std::make_unique<VerbOptions>(verb, name, std::string(usage) + kLinkUsage, summary));
  }

  // The file that write and diff --port load.
  const std::string& FileToLoad() const { return chosen_->verb == Verb::Write ? chosen_->file : chosen_->files.front(); }

  // Runs `action` on the file `path`; what the window says meanwhile begins with the
  // command and the file's name.
  bool AboutFile(ConsolePrompt& prompt, const std::string& path, const std::function<bool()>& action) const {
    prompt.SetSubject("kestrava-cli params " + std::string(chosen_->name) + ": " + TerminalText(path) + ": ");
    const bool done = action();
    prompt.SetSubject(std::string());
    return done;
  }
  bool Load(ConsolePrompt& prompt, CParameterBar& bar, const std::string& path) const {
    return AboutFile(prompt, path, [&] { return bar.LoadParameterFile(path); });
  }
  bool Save(ConsolePrompt& prompt, CParameterBar& bar, const std::string& path) const {
    return AboutFile(prompt, path, [&] { return bar.SaveParameterFile(path); });
  }

  static bool HasFiles(const VerbOptions& verb) { return verb.set == "inverter" || verb.set == "bypass"; }

  static bool CheckWindow(const VerbOptions& verb, std::string* error) {
    if (verb.FilesOnly() && !HasFiles(verb))
      return *error = std::string("params ") + verb.name + " takes --set inverter or bypass", false;
    if (!HasFiles(verb) && verb.set != "system") return *error = "--set must be inverter, bypass or system", false;
    return true;
  }

  // Two files need no port; one file is compared with the module at the port.
  static bool CheckDiff(VerbOptions& verb, std::string* error) {
    if (verb.files.size() == 2 && !verb.link.PortGiven()) return verb.set.empty() || CheckWindow(verb, error);
    if (verb.files.size() != 1 || !verb.link.PortGiven())
      return *error = "params diff takes two files, or --port NAME --set WINDOW and one file", false;
    return verb.link.Check(error) && CheckWindow(verb, error);
  }

  CParameterBar& Bar(SupervisorCore& core) const { return Bar(core, chosen_->set); }
  static CParameterBar& Bar(SupervisorCore& core, const std::string& set) {
    if (set == "inverter") return core.InverterBar();
    if (set == "bypass") return core.BypassBar();
    return core.SystemBar();
  }

  int Fail(const std::string& why, int status = 1) const {
    std::fprintf(stderr, "kestrava-cli params %s: %s\n", chosen_->name, why.c_str());
    return status;
  }
  int NotConfirmed() const { return ConsolePrompt::NotConfirmed(std::string("params ") + chosen_->name); }

  // Handles the queue until the bar has ended what it runs; false when the link closed
  // (also: went down under the bar's transaction) or the user interrupted first.
  static bool Settle(ConsoleSession& session, const CParameterBar& bar) {
    // Ready alone does not prove success, since a bar also gets back there when its transaction
    // fails with the link. The link is therefore checked again after the wait.
    return session.RunUntil([&] { return bar.State() == BarState::Ready; }) && !session.LinkLost() &&
           session.Connected();
  }
  int LinkClosed(ConsoleSession& session) const {
    return Fail("the link closed (" + session.Core().Engine().GetStateText() + ")");
  }

  // Every window has ended the read it began at link-up, so that the link is never
  // closed under one of them (each would report the link lost).
  static bool SettleAll(ConsoleSession& session) {
    SupervisorCore& core = session.Core();
    const CParameterBar* bars[] = {&core.InverterBar(), &core.BypassBar(), &core.SystemBar()};
    for (const CParameterBar* bar : bars)
      if (!Settle(session, *bar)) return false;
    return true;
  }

  // What needs no link is checked first, so that a wrong file or value is reported at
  // once: the file loads into the window (before any read every parameter is taken),
  // the values go into the controls.
  int RunWithSession(ConsoleSession& session) {
    CParameterBar& bar = Bar(session.Core());
    ParameterSides asGiven;
    std::vector<ParameterAssignment> assignments;
    std::string error;
    if (chosen_->verb == Verb::Write || chosen_->verb == Verb::Diff) {
      if (!Load(session.Prompt(), bar, FileToLoad())) return 2;  // the window's message said why
      asGiven = EntriesOf(bar.Catalogue());
    } else if (chosen_->verb == Verb::Set) {
      if (!ParseAssignments(chosen_->assignments, bar.Catalogue(), &assignments, &error) ||
          !ApplyAssignments(assignments, bar.Catalogue(), &error))
        return Fail(error, 2);
    }

    const int read = ConnectAndRead(session, bar);
    if (read >= 0) return read;

    switch (chosen_->verb) {
      case Verb::Read:
      case Verb::Defaults:
        if (chosen_->commentOption->count() > 0) bar.SetCommentText(chosen_->comment);
        std::fputs((chosen_->json ? ParameterJson(bar) : ParameterLines(bar)).c_str(), stdout);
        std::fflush(stdout);
        if (!chosen_->out.empty() && !Save(session.Prompt(), bar, chosen_->out)) return 2;
        return 0;
      case Verb::Write:
        if (!Load(session.Prompt(), bar, FileToLoad())) return 2;
        return chosen_->dryRun ? DryRun(session, bar) : SetAndReport(session, bar);
      case Verb::Diff: {
        const ParameterSides module = ModuleValuesOf(bar.Catalogue());
        if (!Load(session.Prompt(), bar, FileToLoad())) return 2;
        return PrintDifferences(ModuleDifferences(bar, module, EntriesOf(bar.Catalogue()), asGiven));
      }
      case Verb::Set:
        if (!ApplyAssignments(assignments, bar.Catalogue(), &error) ||
            !AssignmentsSettable(assignments, bar.Catalogue(), &error))
          return Fail(error, 2);
        return SetAndReport(session, bar);
    }
    return 1;
  }

  // Connects, lets the poll cycle find the units (at link-up the window chose its module
  // and read silently) and reads as the window's read (or defaults) button does, so that
  // the controls show the module's values. -1 when that succeeded, else the exit status.
  int ConnectAndRead(ConsoleSession& session, CParameterBar& bar) {
    const std::string command = std::string("params ") + chosen_->name;
    if (!session.Connect(command.c_str())) return 1;
    session.RunCycles(kCyclesBeforeRead);
    if (session.Interrupted()) return Fail("interrupted");
    if (!session.Connected() || !session.CameUp())
      return Fail("the link did not come up (" + session.Core().Engine().GetStateText() + ")");
    if (!SettleAll(session)) return LinkClosed(session);
    if (!password_.empty()) session.Core().PasswordWindow().SetHeldPassword(password_);

    if (chosen_->verb == Verb::Defaults) {
      bar.OnReadDefaultsButton();
    } else {
      bar.OnReadButton();
    }
    // Nothing began: the window's question whether to read from the module it found
    // (another than at link-up, or the bypass for the system) was answered Cancel, or
    // it found none.
    if (bar.State() == BarState::Ready)
      return session.Prompt().Declined() ? NotConfirmed() : Fail("no module to read from");
    if (!Settle(session, bar)) return LinkClosed(session);
    if (bar.Status() == ValuesStatus::NotRead) return 1;  // the window's message said why
    return -1;
  }

  // "Установить параметры", and the exit status of its outcome.
  int SetAndReport(ConsoleSession& session, CParameterBar& bar) {
    const std::string before = session.Prompt().LastText();
    const std::vector<std::string> successes = {Text(IDS_PARAM_SET_DONE_MANY), Text(IDS_PARAM_SET_DONE_ONE),
                                                Text(IDS_PARAM_SET_NOTHING)};
    session.Prompt().SetResultTexts(successes);  // printed once, on standard output
    bar.OnSetButton();
    if (!Settle(session, bar)) return LinkClosed(session);
    const std::string& last = session.Prompt().LastText();
    if (std::find(successes.begin(), successes.end(), last) != successes.end()) return 0;
    if (last.rfind(Text(IDS_PARAM_SET_OUT_OF_RANGE), 0) == 0) return 2;
    // The question whether to set the module found, or the warning of changes that may
    // switch outputs off, answered no: nothing was sent.
    if (session.Prompt().Declined()) return NotConfirmed();
    const CPasswordDialog& window = session.Core().PasswordWindow();
    if (window.TimesRequired() > 0) {
      std::fprintf(stderr, "%s: %s\n", Text(IDS_PASSWORD_TITLE).c_str(), window.PromptText().c_str());
      return Fail("the system refused: the operation needs the control password");
    }
    if (last == before) return Fail("the system refused: the operation needs the control password");
    return 1;
  }

  // What the set would do, short of sending: its refusal of values outside the limits,
  // the inverter window's warning, then one line per parameter it would send (keyword,
  // the module's value, the value it would send).
  int DryRun(ConsoleSession& session, CParameterBar& bar) {
    Prompt& prompt = session.Prompt();
    const std::string outside = bar.UnacceptableNames();
    if (!outside.empty()) {
      prompt.Message(bar.WindowTitle(), Text(IDS_PARAM_SET_OUT_OF_RANGE) + outside, PromptButtons::Ok, PromptIcon::Error);
      return 2;
    }
    const std::string warning = bar.ChangeWarningLines();
    if (!warning.empty())
      prompt.Message(bar.WindowTitle(), Text(IDS_PARAM_WARNING) + "\r\n\r\n" + warning, PromptButtons::Ok,
                     PromptIcon::Exclamation);
    const std::vector<int> slots = bar.SlotsToSend();
    std::string lines;
    for (int slot : slots) {
      const CParameterValue& value = *bar.Catalogue().Slot(slot);
      lines += value.GetKeyword() + "\t" + value.FormatValue(value.SystemValue()) + "\t" +
               value.FormatValue(value.ValueToSend()) + "\n";
    }
    std::fputs(slots.empty() ? (Text(IDS_PARAM_SET_NOTHING) + "\n").c_str() : lines.c_str(), stdout);
    std::fflush(stdout);
    std::fprintf(stderr, "kestrava-cli params write: --dry-run: nothing was sent\n");
    return 0;
  }

  static int PrintDifferences(const std::string& lines) {
    std::fputs(lines.c_str(), stdout);
    std::fflush(stdout);
    return lines.empty() ? 0 : kDifferencesFound;
  }

  // Two files, no link: the first one loads into the window named by --set, or the one
  // whose file it is; the second must load into the same window.
  int DiffFiles() {
    ConsoleSession session(chosen_->link);
    const std::string& first = chosen_->files[0];
    CParameterBar* bar = chosen_->set.empty() ? WindowOfFile(session, first) : &Bar(session.Core());
    if (bar == nullptr || (!chosen_->set.empty() && !Load(session.Prompt(), *bar, first))) return 2;
    const ParameterSides a = EntriesOf(bar->Catalogue());
    if (!Load(session.Prompt(), *bar, chosen_->files[1])) return 2;
    return PrintDifferences(FileDifferences(bar->Catalogue(), a, EntriesOf(bar->Catalogue())));
  }

  // The inverter or bypass window with `path` loaded; null (the reason shown) when the
  // file loads into neither. A file of the other window fails at its first line, so
  // the failure shown is the one further into the file.
  CParameterBar* WindowOfFile(ConsoleSession& session, const std::string& path) const {
    ConsolePrompt& prompt = session.Prompt();
    const std::string headerError = Format(IDS_PARAM_FILE_LINE_ERROR, 1).value_or("");
    std::string shown;
    CParameterBar* shownBar = nullptr;
    prompt.SetQuiet(true);
    for (const char* set : {"inverter", "bypass"}) {
      CParameterBar& bar = Bar(session.Core(), set);
      if (bar.LoadParameterFile(path)) {
        prompt.SetQuiet(false);
        return &bar;
      }
      if (shownBar == nullptr || shown == headerError) {
        shown = prompt.LastText();
        shownBar = &bar;
      }
    }
    prompt.SetQuiet(false);
    AboutFile(prompt, path, [&] {
      prompt.Message(shownBar->WindowTitle(), shown, PromptButtons::Ok, PromptIcon::Error);
      return false;
    });
    return nullptr;
  }

  std::vector<std::unique_ptr<VerbOptions>> verbs_;  // the options bind to their members
  VerbOptions* chosen_ = nullptr;
  std::string password_;  // from --password-file until it is held
};

}  // namespace

std::unique_ptr<Subcommand> MakeParamsCommand() { return std::make_unique<ParamsCommand>(); }

}  // namespace kestrava
