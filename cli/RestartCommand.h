#pragma once
// kestrava-cli restart: restarts the module that sits in its loader at the update
// address (24) into its firmware, as the update window's "Перезапуск модуля" does
// (0x0D, answered 0x19). For a module that an update left in its loader. Exit 0 when the
// module confirmed its restart, 1 when no module answers at the update address or it
// did not confirm, 2 for bad arguments.

#include <memory>

#include "cli/Subcommand.h"

namespace kestrava {

std::unique_ptr<Subcommand> MakeRestartCommand();

}  // namespace kestrava
