#pragma once
// The serial ports present on this machine, as the connection dialog offers them beside
// the name the user types: the stable names under /dev/serial/by-id first, then the USB
// adapters (ttyUSB*, ttyACM*) and the built-in ports (ttyS*) whose hardware the kernel
// found, each group in its numbers' order. Reads the device and sysfs folders only; never
// opens a port. Thread-safe.

#include <string>
#include <vector>

namespace kestrava {

// Paths of the ports found under `deviceDir` ("/dev"); a ttyS port counts only when
// `sysTtyDir` ("/sys/class/tty") does not report its type as 0 (no hardware behind it).
// Folders that cannot be read give nothing.
std::vector<std::string> PresentSerialPorts(const std::string& deviceDir = "/dev",
                                            const std::string& sysTtyDir = "/sys/class/tty");

}  // namespace kestrava
