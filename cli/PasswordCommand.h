#pragma once
// kestrava-cli password change: changes the system's control password by the change
// procedure of the system parameters window. The old password comes from
// --password-file, the new one from --new-password-file (or both are typed at a
// terminal without echo, the new one twice); --disable switches the protection off.
// Exit 0 when the system stored the new password, 1 when it did not (the result text
// says which password holds now), 2 for bad arguments or an unacceptable new password.

#include <memory>

#include "cli/Subcommand.h"

namespace kestrava {

std::unique_ptr<Subcommand> MakePasswordCommand();

}  // namespace kestrava
