// kestrava-cli: the core driven from a terminal. One subcommand per row of the table;
// each declares its own options, checks them and runs.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/CliOptions.h"
#include "cli/IdentifyCommand.h"
#include "cli/InfoCommand.h"
#include "cli/LogCommand.h"
#include "cli/ParamsCommand.h"
#include "cli/OutputCommand.h"
#include "cli/PasswordCommand.h"
#include "cli/RawCommand.h"
#include "cli/RestartCommand.h"
#include "cli/StatusCommand.h"
#include "cli/Subcommand.h"
#include "cli/UpdateCommand.h"

namespace {

using kestrava::Subcommand;

std::unique_ptr<Subcommand> (*const kSubcommands[])() = {
    kestrava::MakeRawCommand,
    kestrava::MakeStatusCommand,
    kestrava::MakeLogCommand,
    kestrava::MakeParamsCommand,
    kestrava::MakeInfoCommand,
    kestrava::MakeOutputCommand,
    kestrava::MakeIdentifyCommand,
    kestrava::MakePasswordCommand,
    kestrava::MakeUpdateCommand,
    kestrava::MakeRestartCommand,
};

// Help and usage lines name the subcommand's options in the project's own form.
class UsageFormatter : public CLI::Formatter {
 public:
  // Keeps a bare pointer, so the command must outlive the parser that holds this formatter. In
  // main the vector of commands is declared before the CLI::App and is therefore destroyed after
  // it.
  explicit UsageFormatter(const Subcommand* command) : command_(command) {}
  std::string make_usage(const CLI::App*, std::string) const override {
    return std::string("usage: kestrava-cli ") + command_->Usage() + "\n";
  }

 private:
  const Subcommand* command_;
};

void PrintUsage(std::FILE* out, const std::vector<std::unique_ptr<Subcommand>>& commands) {
  std::fprintf(out, "usage: kestrava-cli <command> [options]\ncommands:\n");
  for (const auto& command : commands) std::fprintf(out, "  kestrava-cli %s\n      %s\n", command->Usage(), command->Summary());
  std::fprintf(out,
               "Each command takes --help; --version prints the version. Exit status: 0 done, 1 device or link "
               "failure, 2 bad arguments or input (also a question not confirmed with --yes).\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::unique_ptr<Subcommand>> commands;
  for (const auto make : kSubcommands) commands.push_back(make());

  CLI::App app("kestrava-cli: supervise and configure the power system from a terminal", "kestrava-cli");
  app.set_help_flag();  // the list of commands is printed below instead
  bool help = false;
  app.add_flag("-h,--help", help);
  bool version = false;
  app.add_flag("--version", version);
  app.require_subcommand(0, 1);
  app.allow_extras();
  std::vector<CLI::App*> subcommands;
  for (const auto& command : commands) {
    CLI::App* sub = app.add_subcommand(command->Name(), command->Summary());
    sub->formatter(std::make_shared<UsageFormatter>(command.get()));
    sub->set_help_flag("-h,--help", "print this help and exit");
    sub->allow_extras();
    sub->positionals_at_end(false);
    command->AddOptions(*sub);
    subcommands.push_back(sub);
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    for (size_t i = 0; i < commands.size(); ++i) {
      if (subcommands[i]->parsed()) {
        std::fputs(subcommands[i]->help().c_str(), stdout);
        return 0;
      }
    }
    PrintUsage(stdout, commands);
    return 0;
  } catch (const CLI::ParseError& error) {
    for (size_t i = 0; i < commands.size(); ++i) {
      if (subcommands[i]->parsed()) {
        std::fprintf(stderr, "kestrava-cli %s: %s\nusage: kestrava-cli %s\n", commands[i]->Name(), error.what(),
                     commands[i]->ErrorUsage());
        return 2;
      }
    }
    std::fprintf(stderr, "kestrava-cli: %s\n", error.what());
    PrintUsage(stderr, commands);
    return 2;
  }
  if (version) {
    std::printf("kestrava-cli %s\n", KESTRAVA_VERSION);
    return 0;
  }
  if (help) {
    PrintUsage(stdout, commands);
    return 0;
  }
  for (size_t i = 0; i < commands.size(); ++i) {
    if (!subcommands[i]->parsed()) continue;
    std::string error;
    if (kestrava::UnexpectedArgument(*subcommands[i], &error) || !commands[i]->CheckOptions(&error)) {
      std::fprintf(stderr, "kestrava-cli %s: %s\nusage: kestrava-cli %s\n", commands[i]->Name(), error.c_str(),
                   commands[i]->ErrorUsage());
      return 2;
    }
    return commands[i]->Run();
  }
  if (!app.remaining().empty()) std::fprintf(stderr, "kestrava-cli: unknown command '%s'\n", app.remaining().front().c_str());
  PrintUsage(stderr, commands);
  return 2;
}
