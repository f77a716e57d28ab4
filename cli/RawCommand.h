#pragma once
// kestrava-cli raw: opens the link, sends one request frame given in hex and prints
// every result of that transaction, then closes the link in order. Exit 0 when a good
// reply came, 1 when none did or the port could not be opened, 2 for bad arguments.

#include <memory>

#include "cli/Subcommand.h"

namespace kestrava {

std::unique_ptr<Subcommand> MakeRawCommand();

}  // namespace kestrava
