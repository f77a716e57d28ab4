#pragma once
// kestrava-cli output connect|disconnect: connects or disconnects the output of one
// inverter module (--module N) or of all of them (--all) as the module control window
// does, with its question (answered yes only by --yes) and the held password's block
// (--password-file, or typed at a terminal when the system asks). Prints the result.
// Exit 0 only when the system confirmed, 2 for bad arguments or the question not
// confirmed with --yes (nothing is then sent), 1 otherwise.

#include <memory>

#include "cli/Subcommand.h"

namespace kestrava {

std::unique_ptr<Subcommand> MakeOutputCommand();

}  // namespace kestrava
