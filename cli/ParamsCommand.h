#pragma once
// kestrava-cli params: the parameter windows from a terminal.
//   params read      connects, lets the poll cycle find the units and the window choose
//                    its module, reads the parameters and prints them (one line per
//                    parameter, or JSON); with --out it saves the file the window would,
//                    with the --comment given
//   params defaults  the same after reading the factory values, marked where they
//                    differ from the current ones
//   params write     checks a parameter file, reads the current values, loads the file
//                    and sets what it changes; with --dry-run prints what it would set
//                    and sends no set
//   params diff      two parameter files, or a file against the module: one line per
//                    parameter that differs
//   params set       KEY=VALUE ...: types the values into the window's controls and
//                    sets them as "Установить параметры" does
// Exit 0 done (diff: no difference), 1 link or device failure (or the system refused),
// 2 bad arguments, a file that does not load, values the window refuses or a question of
// the window not confirmed with --yes (nothing is then sent), 3 diff found differences.

#include <memory>

#include "cli/Subcommand.h"

namespace kestrava {

std::unique_ptr<Subcommand> MakeParamsCommand();

}  // namespace kestrava
