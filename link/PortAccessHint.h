#pragma once
// What the user can do about a serial port the system refuses to open for lack of rights
// (EACCES): usually join the group that owns the device (dialout on most systems) and log
// in again. The hint is a second line under the port's own error text. Pure functions
// apart from the look-ups named; thread-safe.

#include <string>

namespace kestrava {

// The hint for `devicePath` owned by `group`: how to join the group when the group may
// read and write the device (`groupMayUse`), else that the device is closed to its group.
std::string PortAccessHintText(const std::string& devicePath, const std::string& group, bool groupMayUse);

// The hint for `devicePath` from its owning group and mode as stat and the group database
// give them (the group's number when it has no name); empty when the path cannot be
// examined.
std::string PortAccessHint(const std::string& devicePath);

}  // namespace kestrava
