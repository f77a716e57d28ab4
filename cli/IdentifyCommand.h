#pragma once
// kestrava-cli identify: makes a module show itself (its indicators flash) as the
// module control window's "Указать модуль" does. Exit 0 when the module confirmed,
// 1 otherwise, 2 for bad arguments.

#include <memory>

#include "cli/Subcommand.h"

namespace kestrava {

std::unique_ptr<Subcommand> MakeIdentifyCommand();

}  // namespace kestrava
