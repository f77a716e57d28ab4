/*
 * Remembers the variables and freshness last told to the servers, so that an update carries only
 * the differences while a dump carries the whole state.
 */
#include "nut/NutDriverState.h"

#include "nut/NutProtocol.h"

namespace kestrava {

std::string NutDriverState::Publish(const NutValues& values) {
  std::string lines;
  // Both loops compare against the old set, so values_ may be replaced only after them.
  for (const auto& [name, value] : values_) {
    if (values.count(name) == 0) lines += NutDelInfo(name);
  }
  for (const auto& [name, value] : values) {
    const auto old = values_.find(name);
    if (old == values_.end() || old->second != value) lines += NutSetInfo(name, value);
  }
  values_ = values;
  return lines;
}

std::string NutDriverState::SetFresh(bool fresh) {
  if (fresh == fresh_) return std::string();
  fresh_ = fresh;
  return fresh ? "DATAOK\n" : "DATASTALE\n";
}

std::string NutDriverState::Dump() const {
  std::string lines = fresh_ ? "" : "DATASTALE\n";
  for (const auto& [name, value] : values_) lines += NutSetInfo(name, value);
  if (fresh_) lines += "DATAOK\n";
  return lines + "DUMPDONE\n";
}

}  // namespace kestrava
