#pragma once
// kestrava-cli status: connects as the desktop program does, lets the poll cycle run
// for a number of full cycles, prints both status lists as the main window shows them
// (an aligned table, or JSON) and disconnects in order. With --watch it prints the
// lists again after every cycle until interrupted.

namespace kestrava {

// argv[0] is the subcommand's name; options follow. Returns the exit status: 0 when the
// link came up, 1 when it did not or the port failed, 2 for bad arguments. Prints the
// lists to stdout and errors to stderr.
int RunStatusCommand(int argc, char** argv);

extern const char kStatusUsage[];

}  // namespace kestrava
