#pragma once
// kestrava-cli update: loads a firmware update file into one module as the update
// window does it: the file's checks and its description first (nothing is sent when
// they fail or the update is not confirmed with --yes), then the procedure with every
// message on standard error and a progress bar while programming, and finally the
// module's restart into its new firmware. Exit 0 only when the module confirmed the
// whole image and its restart, 1 on a device or link failure, 2 for bad arguments, a
// file that fails its checks or an update not confirmed.

#include <memory>

#include "cli/Subcommand.h"

namespace kestrava {

std::unique_ptr<Subcommand> MakeUpdateCommand();

}  // namespace kestrava
