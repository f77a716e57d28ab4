#pragma once
// JSON output of kestrava-cli: one line per document, keys in the order they were
// added, ", " and ": " between items, texts that are not valid UTF-8 repaired rather
// than refused. Pure function.

#include <string>

#include <nlohmann/json.hpp>

namespace kestrava {

std::string JsonLine(const nlohmann::ordered_json& value);

}  // namespace kestrava
