/*
 * Writes JSON by walking objects and arrays itself, because the library's compact dump puts no
 * spaces after commas and colons; the other values go through that dump.
 */
#include "cli/JsonLine.h"

namespace kestrava {

namespace {

std::string Scalar(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string JsonLine(const nlohmann::ordered_json& value) {
  std::string out;
  if (value.is_object()) {
    out = "{";
    bool first = true;
    for (const auto& item : value.items()) {
      if (!first) out += ", ";
      first = false;
      // The key passes through Scalar to be quoted and escaped: {"a":[1,2]} gives {"a": [1, 2]}.
      out += Scalar(nlohmann::ordered_json(item.key())) + ": " + JsonLine(item.value());
    }
    return out + "}";
  }
  if (value.is_array()) {
    out = "[";
    for (size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ", ";
      out += JsonLine(value[i]);
    }
    return out + "]";
  }
  return Scalar(value);
}

}  // namespace kestrava
