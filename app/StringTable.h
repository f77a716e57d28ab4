#pragma once
// The program's one string table: every user-visible text, in UTF-8.
// Identifiers that the system's own table gives keep their numbers; texts without a
// number of their own are numbered from 30000 up. Thread-safe (read-only data).

#include <string>

namespace kestrava {

enum StringId : int {
  // ---- Application shell and main window ----
  // ---- Module names, fault and event texts ----
  // ---- Serial link and connection dialog ----
  // ---- Monitoring: status lists, units, phase dialog ----
  // ---- Desktop program ----
};

// The text of `id`; an empty text for an id the table does not hold.
const std::string& Text(StringId id);

}  // namespace kestrava
