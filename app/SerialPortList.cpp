#include "app/SerialPortList.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kestrava {

namespace {

namespace fs = std::filesystem;

// The names in `dir` (files, links and devices alike), unsorted; nothing when unreadable.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

// True when `name` is `prefix` followed by digits only.
bool NumberedName(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

// A built-in port without hardware reports type 0; one whose type cannot be read counts.
bool HasHardware(const std::string& sysTtyDir, const std::string& name) {
  std::ifstream type(sysTtyDir + "/" + name + "/type");
  int value = -1;
  return !(type >> value) || value != 0;
}

}  // namespace

std::vector<std::string> PresentSerialPorts(const std::string& deviceDir, const std::string& sysTtyDir) {
  std::vector<std::string> ports;
  const std::string byId = deviceDir + "/serial/by-id";
  std::vector<std::string> stable = Names(byId);
  std::sort(stable.begin(), stable.end());
  for (const std::string& name : stable) ports.push_back(byId + "/" + name);

  const std::vector<std::string> devices = Names(deviceDir);
  for (const std::string prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
    std::vector<std::string> group;
    for (const std::string& name : devices) {
      if (!NumberedName(name, prefix)) continue;
      if (prefix == std::string("ttyS") && !HasHardware(sysTtyDir, name)) continue;
      group.push_back(name);
    }
    // ttyUSB2 before ttyUSB10.
    std::sort(group.begin(), group.end(), [](const std::string& a, const std::string& b) {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const std::string& name : group) ports.push_back(deviceDir + "/" + name);
  }
  return ports;
}

}  // namespace kestrava
