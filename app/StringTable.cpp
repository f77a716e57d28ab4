#include "app/StringTable.h"

#include <unordered_map>

namespace kestrava {

namespace {

const std::unordered_map<int, std::string>& Table() {
  static const std::unordered_map<int, std::string> table = {
      // ---- Application shell and main window ----
      // ---- Module names, fault and event texts ----
      // ---- Serial link and connection dialog ----
      // ---- Monitoring: status lists, units, phase dialog ----
      // ---- Desktop program ----
  };
  return table;
}

}  // namespace

const std::string& Text(StringId id) {
  static const std::string empty;
  const auto& table = Table();
  const auto it = table.find(id);
  return it == table.end() ? empty : it->second;
}

}  // namespace kestrava
