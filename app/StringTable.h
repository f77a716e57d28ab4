#pragma once
// The program's one string table: every user-visible text, in UTF-8.
// Identifiers that the system's own table gives keep their numbers; texts without a
// number of their own are numbered from 30000 up. Thread-safe (read-only data).

#include <string>

namespace kestrava {

enum StringId : int {
  // ---- Application shell, module names, fault and event texts (own numbers 30000 .. 30299) ----
  // ---- end of application shell ----
  // ---- Serial link (own numbers 30300 .. 30399) ----
  // ---- end of serial link ----
  // ---- Monitoring and main window (own numbers 30400 .. 30799) ----
  // ---- end of monitoring ----
  // ---- Connection dialog, about box and desktop program (own numbers 30800 .. 30999) ----
  // ---- end of desktop program ----
};

// The text of `id`; an empty text for an id the table does not hold.
const std::string& Text(StringId id);

}  // namespace kestrava
