#pragma once
// kestrava-cli status: connects as the desktop program does, lets the poll cycle run
// for a number of full cycles, prints both status lists as the main window shows them
// (an aligned table, or JSON) and disconnects in order. With --watch it prints the
// lists again after every cycle until interrupted. With --csv FILE it also appends the
// measurements to a trend file: every cycle with --watch, else the cycle printed.
// Exit 0 when the system status answered during the run; 1 when it never did, the link
// did not come up, the port failed (with the link state on stderr) or the trend file
// could not be written; 2 for bad arguments and a trend file that cannot be opened.

#include <memory>

#include "cli/Subcommand.h"

namespace kestrava {

std::unique_ptr<Subcommand> MakeStatusCommand();

}  // namespace kestrava
