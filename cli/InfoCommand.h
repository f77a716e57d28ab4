#pragma once
// kestrava-cli info: reads a unit's information as the module control window's
// "Характеристики модуля" does and prints the text the information window shows, line
// by line in UTF-8. Exit 0 when the read succeeded, 1 when it failed, 2 for bad arguments.

#include <memory>

#include "cli/Subcommand.h"

namespace kestrava {

std::unique_ptr<Subcommand> MakeInfoCommand();

}  // namespace kestrava
