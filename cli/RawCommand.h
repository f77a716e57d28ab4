#pragma once
// kestrava-cli raw: opens the link, sends one request frame given in hex and prints
// every result of that transaction, then closes the link in order.

namespace kestrava {

// argv[0] is the subcommand's name; options follow. Returns the exit status: 0 when a
// good reply came, 1 when none did or the port could not be opened, 2 for bad
// arguments. Prints results to stdout and errors to stderr.
int RunRawCommand(int argc, char** argv);

extern const char kRawUsage[];

}  // namespace kestrava
