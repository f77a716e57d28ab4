#pragma once
// Reading one section of NUT's ups.conf, as upsdrvctl does when it starts a driver:
// "[name]" opens a section, "key = value" (or a lone flag) sets a value in it, quoting,
// backslashes and # comments follow NUT's parseconf rules, and settings before the first
// section are global ones that the driver does not need. Pure functions, thread-safe.

#include <map>
#include <optional>
#include <string>

namespace kestrava {

// Key -> value of one section; a flag without value maps to "".
using UpsSection = std::map<std::string, std::string>;

// The section `name` of the ups.conf text `text`; nothing when the text has no such
// section. Later settings of a key replace earlier ones.
std::optional<UpsSection> FindUpsSection(const std::string& text, const std::string& name);

// The folders NUT keeps its configuration and its driver sockets in: NUT_CONFPATH and
// NUT_STATEPATH when set, else Debian's /etc/nut and /run/nut.
std::string NutConfigFolder();
std::string NutStateFolder();

}  // namespace kestrava
