/*
 * Runs one of three verbs against a parameter window without a screen. AddOptions binds each
 * verb's own VerbOptions to a CLI11 subcommand, and CheckOptions stores the parsed one in chosen_,
 * on which everything later relies. Run opens the session and hands over to RunConnected, which
 * waits for the link and the windows' first reads, presses a read button and waits again. Read and
 * defaults end in PrintParameters; write goes on to Write, which judges the result by the prompt's
 * last message. A button only starts work, so Settle has to follow before its result is used.
 */
#include "cli/ParamsCommand.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "access/CPasswordDialog.h"
#include "app/ModuleNames.h"
#include "app/StringTable.h"
#include "app/TextHelpers.h"
#include "cli/CliOptions.h"
#include "cli/ConsoleSession.h"
#include "cli/JsonLine.h"
#include "cli/PasswordInput.h"
#include "params/CControlBinding.h"
#include "params/CParameterBar.h"

namespace kestrava {

namespace {

constexpr uint32_t kCyclesBeforeRead = 2;

enum class Verb { Read, Defaults, Write };

const char* MarkName(ControlMark mark) {
  switch (mark) {
    case ControlMark::Changed: return "changed";
    case ControlMark::Unacceptable: return "unacceptable";
    default: return "none";
  }
}

// Prints every parameter that the module has and the window shows.
void PrintParameters(const CParameterBar& bar, bool json) {
  // ordered_json keeps keys in the order they are inserted, so the printed object keeps the order
  // written here instead of an alphabetical one.
  nlohmann::ordered_json parameters = nlohmann::ordered_json::array();
  std::string out;
  bar.Catalogue().ForEach([&](int, CParameterValue& value) {
    if (!value.IsKnown()) return;
    std::vector<std::string> shown;
    // A parameter can be bound to several controls. Two that show 10 and 20 become the single text
    // "10, 20" in JSON but two tab-separated columns in a line, so a line's column count varies
    // and the allowed text is best found as the last column.
    for (const CControlBinding* binding : value.Bindings()) shown.push_back(binding->ShownText());
    if (json) {
      std::string text;
      for (size_t i = 0; i < shown.size(); ++i) text += (i == 0 ? "" : ", ") + shown[i];
      parameters.push_back({{"keyword", value.GetKeyword()},
                            {"text", text},
                            {"allowed", value.AllowedText()},
                            {"mark", MarkName(value.Mark())}});
    } else {
      out += value.GetKeyword();
      for (const std::string& part : shown) out += "\t" + part;
      out += "\t" + value.AllowedText() + "\n";
    }
  });
  if (json) {
    nlohmann::ordered_json document;
    // A negative target means that the window has no module; the name is then left empty and
    // ModuleName is not called with it.
    document["target"] = bar.Target() >= 0 ? ModuleName(bar.Target(), kNameFull) : std::string();
    document["status"] = ValuesStatusName(bar.Status());
    document["parameters"] = parameters;
    out = JsonLine(document) + "\n";
  }
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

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
  VerbOptions(Verb v, const char* n, const char* u, const char* s) : verb(v), name(n), usage(u), summary(s) {}
  // CLI11 writes parsed values through references to these members, so a copy would keep its
  // defaults while the original got the values. For the same reason the objects are held by
  // pointer and stay at one address.
  VerbOptions(const VerbOptions&) = delete;
  VerbOptions& operator=(const VerbOptions&) = delete;

  Verb verb;
  const char* name;
  const char* usage;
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
  std::string file;
  bool json = false;
  PasswordInput password{"--password-file", "control password"};  // write only
};

class ParamsCommand : public Subcommand {
 public:
  ParamsCommand() {
    verbs_.emplace_back(std::make_unique<VerbOptions>(Verb::Read, "read",
                "params read --port NAME --set inverter|bypass|system [--baud B] [--timeout MS] [--phase 0-3] "
                "[--out FILE] [--json] [--yes]",
                "read the parameters of the window's module and print them"));
    verbs_.emplace_back(std::make_unique<VerbOptions>(Verb::Defaults, "defaults",
                "params defaults --port NAME --set inverter|bypass|system [--baud B] [--timeout MS] [--phase 0-3] "
                "[--out FILE] [--json] [--yes]",
                "read the factory values (then the current ones) and print them"));
    verbs_.emplace_back(std::make_unique<VerbOptions>(Verb::Write, "write",
                "params write --port NAME --set inverter|bypass FILE [--comment TEXT] [--password-file FILE] "
                "[--baud B] [--timeout MS] [--phase 0-3] [--yes]",
                "load a parameter file and set what it changes"));
  }

  const char* Name() const override { return "params"; }
  const char* Usage() const override { return "params read|defaults|write --port NAME --set WINDOW ... (params VERB --help)"; }
  const char* Summary() const override { return "read, read the factory values of or write the parameters of a window"; }

  void AddOptions(CLI::App& app) override {
    // Exactly one verb has to be named: the minimum and the maximum are both 1.
    app.require_subcommand(1, 1);
    for (auto& owned : verbs_) {
      VerbOptions& verb = *owned;
      CLI::App* sub = app.add_subcommand(verb.name, verb.summary);
      verb.app = sub;
      sub->formatter(std::make_shared<VerbFormatter>(verb.usage));
      // Called without arguments, this removes CLI11's built-in help flag, which would end parsing
      // by an exception. The plain flag added next takes its place and only sets verb.help, which
      // CheckOptions and Run then look at.
      sub->set_help_flag();
      AddFlag(*sub, "-h,--help", &verb.help, "print this help and exit");
      // Leftover arguments do not fail the parse; they stay with the subcommand until CheckOptions
      // passes it to UnexpectedArgument.
      sub->allow_extras();
      verb.link.AddTo(*sub);
      sub->add_option("--set", verb.set, "the parameter window: inverter, bypass or system")->type_name("WINDOW");
      if (verb.verb == Verb::Write) {
        sub->add_option("FILE", verb.file, "the parameter file to load (ipr or bpr)");
        verb.commentOption =
            sub->add_option("--comment", verb.comment, "the comment to keep with the parameters")->type_name("TEXT");
        verb.password.AddTo(*sub, "the control password, from the first line of FILE");
      } else {
        verb.outOption =
            sub->add_option("--out", verb.out, "then save the parameters to FILE (inverter and bypass)")->type_name("FILE");
        AddFlag(*sub, "--json", &verb.json, "print JSON instead of lines");
      }
    }
  }

  bool CheckOptions(std::string* error) override {
    for (auto& owned : verbs_) {
      VerbOptions& verb = *owned;
      if (!verb.app->parsed()) continue;
      chosen_ = &verb;
      // Help comes before the other checks, so "params read --help" works without --port or --set.
      if (verb.help) return true;
      if (UnexpectedArgument(*verb.app, error)) return false;
      if (!verb.link.Check(error)) return false;
      const bool files = verb.set == "inverter" || verb.set == "bypass";
      if (!files && verb.set != "system") return *error = "--set must be inverter, bypass or system", false;
      if (verb.verb == Verb::Write && !files) return *error = "params write takes --set inverter or bypass", false;
      if (verb.verb == Verb::Write && verb.file.empty()) return *error = "params write needs the FILE to load", false;
      // The count tells an empty name from a missing option: --out "" counts 1 and is refused, no
      // --out counts 0 and passes. outOption stays null for write, which has no such option, so
      // the pointer is tested first.
      if (verb.outOption != nullptr && verb.outOption->count() > 0 && (verb.out.empty() || !files))
        return *error = "--out takes a file name and works with --set inverter or bypass", false;
      return true;
    }
    return *error = "name one of read, defaults or write", false;
  }

  int Run() override {
    // Help is answered before a password file is read or a session is created, so it needs no
    // device.
    if (chosen_->help) {
      std::fputs(chosen_->app->help().c_str(), stdout);
      return 0;
    }
    // A file's password is read before the link opens, so that a bad file ends the
    // command at once; it is held once the link is up.
    std::string error;
    if (chosen_->password.FileGiven() && !chosen_->password.Read(password_, false, std::string(), &error)) {
      std::fprintf(stderr, "kestrava-cli params %s: %s\n", chosen_->name, error.c_str());
      return 2;
    }
    ConsoleSession session(chosen_->link);
    // RunConnected has many early returns. Wiping the password and leaving the session here, after
    // the call, covers all of them.
    const int status = RunConnected(session);
    WipeText(password_);
    session.Exit();
    return status;
  }

 private:
  // CheckOptions let through only three window names, so whatever is neither inverter nor bypass
  // is system.
  CParameterBar& Bar(SupervisorCore& core) const {
    if (chosen_->set == "inverter") return core.InverterBar();
    if (chosen_->set == "bypass") return core.BypassBar();
    return core.SystemBar();
  }

  int Fail(const std::string& why) const {
    std::fprintf(stderr, "kestrava-cli params %s: %s\n", chosen_->name, why.c_str());
    return 1;
  }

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

  int RunConnected(ConsoleSession& session) {
    const std::string command = std::string("params ") + chosen_->name;
    if (!session.Connect(command.c_str())) return 1;
    CParameterBar& bar = Bar(session.Core());
    // The poll cycle finds the units; at link-up the window chose its module and read
    // silently.
    session.RunCycles(kCyclesBeforeRead);
    // Tested before the link state, so that a user who interrupts during the first cycles is told
    // so and not that the link failed.
    if (session.Interrupted()) return Fail("interrupted");
    if (!session.Connected() || !session.CameUp()) return Fail("the link did not come up (" + session.Core().Engine().GetStateText() + ")");
    if (!SettleAll(session)) return LinkClosed(session);
    if (!password_.empty()) session.Core().PasswordWindow().SetHeldPassword(password_);

    if (chosen_->verb == Verb::Defaults) {
      bar.OnReadDefaultsButton();
    } else {
      // Write takes this branch too: the file is loaded over values that have just been read from
      // the module.
      bar.OnReadButton();
    }
    // The button starts a read that runs on the queue. A bar that is still Ready right after the
    // press has started nothing, and without this check Settle would succeed at once and old
    // values would be printed.
    if (bar.State() == BarState::Ready) return Fail("no module to read from");
    if (!Settle(session, bar)) return LinkClosed(session);
    if (bar.Status() == ValuesStatus::NotRead) return 1;  // the window's message said why

    if (chosen_->verb == Verb::Write) return Write(session, bar);
    PrintParameters(bar, chosen_->json);
    // The parameters are already on standard output when the file is saved, so a failed save
    // changes only the exit status, to 2.
    if (!chosen_->out.empty() && !bar.SaveParameterFile(chosen_->out)) return 2;
    return 0;
  }

  // Expects a bar that is Ready with freshly read values. The steps keep their order: the file is
  // loaded first, then --comment is applied so that it has the last word over the loaded content,
  // and only then is the set button pressed. The window reports through messages, not a return
  // value, so the exit status is worked out from their texts.
  int Write(ConsoleSession& session, CParameterBar& bar) {
    if (!bar.LoadParameterFile(chosen_->file)) return 2;  // the window's message said why
    // The count is used instead of the text, so --comment "" still sets an empty comment.
    if (chosen_->commentOption->count() > 0) bar.SetCommentText(chosen_->comment);
    // Taken before the press, so that a message left from the read or the load can be told from a
    // different one raised by the set.
    const std::string before = session.Prompt().LastText();
    bar.OnSetButton();
    if (!Settle(session, bar)) return LinkClosed(session);
    const std::string& last = session.Prompt().LastText();
    // A file that matches the module's values ends in IDS_PARAM_SET_NOTHING and counts as success,
    // exit 0. These texts have to match in full.
    for (StringId success : {IDS_PARAM_SET_DONE_MANY, IDS_PARAM_SET_DONE_ONE, IDS_PARAM_SET_NOTHING}) {
      if (last == Text(success)) {
        std::printf("%s\n", last.c_str());
        return 0;
      }
    }
    // rfind with position 0 can match only at the start, so this tests a prefix; whatever the
    // window adds after the fixed text does not matter. A value out of range is a fault of the
    // file, hence 2 and not 1.
    if (last.rfind(Text(IDS_PARAM_SET_OUT_OF_RANGE), 0) == 0) return 2;
    if (last.rfind(Text(IDS_PARAM_WARNING), 0) == 0) return Fail("the changes were not confirmed (--yes confirms them)");
    const CPasswordDialog& window = session.Core().PasswordWindow();
    // Asked only after the known messages have been ruled out; a count above 0 means that the
    // password was demanded during this session, and its prompt text is printed as the reason.
    if (window.TimesRequired() > 0) {
      std::fprintf(stderr, "%s: %s\n", Text(IDS_PASSWORD_TITLE).c_str(), window.PromptText().c_str());
      return Fail("the system refused: the operation needs the control password");
    }
    if (last == before) return Fail("the system refused: the operation needs the control password");
    return 1;
  }

  std::vector<std::unique_ptr<VerbOptions>> verbs_;  // the options bind to their members
  VerbOptions* chosen_ = nullptr;
  std::string password_;  // from --password-file until it is held
};

}  // namespace

std::unique_ptr<Subcommand> MakeParamsCommand() { return std::make_unique<ParamsCommand>(); }

}  // namespace kestrava
