#pragma once
// kestrava-cli params: the parameter windows from a terminal.
//   params read      connects, lets the poll cycle find the units and the window choose
//                    its module, reads the parameters and prints them (one line per
//                    parameter, or JSON); with --out it saves the file the window would
//   params defaults  the same after reading the factory values, marked where they
//                    differ from the current ones
//   params write     reads the current values, loads a parameter file and sets what it
//                    changes
// Exit 0 done, 1 link or device failure (or the system refused), 2 bad arguments or a
// file that does not load.

#include <memory>

#include "cli/Subcommand.h"

namespace kestrava {

std::unique_ptr<Subcommand> MakeParamsCommand();

}  // namespace kestrava
