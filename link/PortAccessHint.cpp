/*
 * Builds the hint from the device's owning group and mode, which decide between two string table
 * texts.
 */
#include "link/PortAccessHint.h"

#include <grp.h>
#include <sys/stat.h>

#include <vector>

#include "app/Format.h"
#include "app/StringTable.h"

namespace kestrava {

namespace {

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(4096);
  group entry{};
  group* found = nullptr;
  // The buffer doubles from 4096 bytes while the entry does not fit, up to 1 MiB; if it still
  // fails, the group's number is returned.
  while (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  return found != nullptr && found->gr_name != nullptr ? std::string(found->gr_name) : std::to_string(gid);
}

}  // namespace

std::string PortAccessHintText(const std::string& devicePath, const std::string& group, bool groupMayUse) {
  const auto text = groupMayUse ? Format(Text(IDS_PORT_ACCESS_GROUP), devicePath, group, group)
                                : Format(Text(IDS_PORT_ACCESS_CLOSED), devicePath, group);
  return text.value_or(std::string());
}

std::string PortAccessHint(const std::string& devicePath) {
  struct stat status {};
  if (::stat(devicePath.c_str(), &status) != 0) return std::string();
  // Both bits are needed, since the port is opened for reading and writing; a group with r--
  // counts as shut out.
  const bool groupMayUse = (status.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  return PortAccessHintText(devicePath, GroupName(status.st_gid), groupMayUse);
}

}  // namespace kestrava
