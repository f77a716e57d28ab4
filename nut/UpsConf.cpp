/*
 * Scans configuration text for one named section and finds two folders through the environment.
 * Each line is first split into words; a header then switches collecting on or off, and the lines
 * below it fill the map until the next header.
 */
#include "nut/UpsConf.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "nut/NutProtocol.h"

namespace kestrava {

std::optional<UpsSection> FindUpsSection(const std::string& text, const std::string& name) {
  std::optional<UpsSection> found;
  bool inSection = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> words = SplitNutWords(line);
    if (words.empty()) continue;
    const std::string& first = words[0];
    if (first.size() >= 2 && first.front() == '[' && first.back() == ']') {
      inSection = first.substr(1, first.size() - 2) == name;
      // Created only once, so a repeated section adds to the first and overrides its keys; a
      // section without settings gives an empty map, not nullopt.
      if (inSection && !found) found = UpsSection();
      continue;
    }
    if (!inSection) continue;
    if (words.size() >= 3 && words[1] == "=") {
      (*found)[first] = words[2];
    } else if (const size_t equals = first.find('='); equals != std::string::npos) {
      // "key=value" and "key= value" written without the blanks.
      std::string value = first.substr(equals + 1);
      // "key= value" splits into "key=" and "value", so the value is the next word.
      if (value.empty() && words.size() >= 2) value = words[1];
      (*found)[first.substr(0, equals)] = value;
    } else if (words.size() == 2 && words[1].size() > 1 && words[1][0] == '=') {
      (*found)[first] = words[1].substr(1);
    } else {
      (*found)[first] = "";
    }
  }
  return found;
}

namespace {
std::string FromEnvironment(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // A variable set to an empty string counts as unset and gives the fallback.
  return value != nullptr && *value != '\0' ? value : fallback;
}
}  // namespace

std::string NutConfigFolder() { return FromEnvironment("NUT_CONFPATH", "/etc/nut"); }
std::string NutStateFolder() { return FromEnvironment("NUT_STATEPATH", "/run/nut"); }

}  // namespace kestrava
