#include "app/StringTable.h"

#include <unordered_map>

namespace kestrava {

namespace {

const std::unordered_map<int, std::string>& Table() {
  static const std::unordered_map<int, std::string> table = {
      // ---- Application shell, module names, fault and event texts (own numbers 30000 .. 30299) ----
      // ---- end of application shell ----
      // ---- Serial link (own numbers 30300 .. 30399) ----
      // ---- end of serial link ----
      // ---- Monitoring and main window (own numbers 30400 .. 30799) ----
      // ---- end of monitoring ----
      // ---- Connection dialog, about box and desktop program (own numbers 30800 .. 30999) ----
      // ---- end of desktop program ----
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
