// kestrava-cli: the core driven from a terminal. One subcommand per row of the table.
#include <cstdio>
#include <cstring>

#include "cli/RawCommand.h"
#include "cli/StatusCommand.h"

namespace {

struct Subcommand {
  const char* name;
  int (*run)(int argc, char** argv);  // argv[0] is the subcommand's name
  const char* usage;
};

const Subcommand kSubcommands[] = {
    {"raw", kestrava::RunRawCommand, kestrava::kRawUsage},
    {"status", kestrava::RunStatusCommand, kestrava::kStatusUsage},
};

void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage: kestrava-cli <command> [options]\ncommands:\n");
  for (const Subcommand& command : kSubcommands) std::fprintf(out, "  kestrava-cli %s\n", command.usage);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintUsage(stdout);
    return 0;
  }
  for (const Subcommand& command : kSubcommands)
    if (std::strcmp(argv[1], command.name) == 0) return command.run(argc - 1, argv + 1);
  std::fprintf(stderr, "kestrava-cli: unknown command '%s'\n", argv[1]);
  PrintUsage(stderr);
  return 2;
}
