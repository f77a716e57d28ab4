#pragma once
// kestrava-cli status: connects as the desktop program does, lets the poll cycle run
// for a number of full cycles, prints both status lists as the main window shows them
// (an aligned table, or JSON) and disconnects in order. With --watch it prints the
// lists again after every cycle until interrupted. Exit 0 when the system status
// answered during the run; 1 when it never did, the link did not come up or the port
// failed (with the link state on stderr); 2 for bad arguments.

#include <memory>

#include "cli/Subcommand.h"

namespace kestrava {

std::unique_ptr<Subcommand> MakeStatusCommand();

}  // namespace kestrava
