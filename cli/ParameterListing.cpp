/*
 * Prints a parameter window in two forms that draw on the same values and control texts.
 * ParameterLines leaves out parameters the module does not have, while ParameterJson lists them
 * too, with their numbers as null. ParameterObject builds each JSON entry, using the slot
 * definition to turn raw 16-bit numbers into physical ones. Nothing here changes a control or a
 * value, so the output is the state the last read, load or edit left behind.
 */
#include "cli/ParameterListing.h"

#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ModuleNames.h"
#include "cli/JsonLine.h"
#include "params/CControlBinding.h"
#include "params/CParameterBar.h"

namespace kestrava {

namespace {

const char* MarkName(ControlMark mark) {
  switch (mark) {
    case ControlMark::Changed: return "changed";
    case ControlMark::Unacceptable: return "unacceptable";
    default: return "none";
  }
}

// One text per bound control, so the number of columns in a line varies: a parameter with two
// controls prints four, counting keyword and allowed values.
std::vector<std::string> ShownTexts(const CParameterValue& value) {
  std::vector<std::string> shown;
  for (const CControlBinding* binding : value.Bindings()) shown.push_back(binding->ShownText());
  return shown;
}

bool HasNumber(const SlotDefinition& slot) { return slot.kind == SlotKind::Simple || slot.kind == SlotKind::Switched; }

// The physical value of `raw` as the slot's edit shows it, rounded to its decimals: a
// whole number without decimals.
nlohmann::ordered_json Physical(const SlotDefinition& slot, uint16_t raw) {
  const double scale = std::pow(10.0, slot.decimals);
  // Rounding removes binary noise: raw 3 with scale 0.1, offset 0 and one decimal gives
  // 0.30000000000000004, then 3, then 0.3.
  const double value = std::round((raw * slot.scale + slot.offset) * scale) / scale;
  if (slot.decimals == 0) return static_cast<long long>(value);
  return value;
}

// The unit as a word, without the space some units begin with for the messages.
std::string UnitWord(const SlotDefinition& slot) {
  if (slot.unit == 0) return std::string();
  const std::string& text = Text(slot.unit);
  // A text of spaces alone gives npos, which min turns into the length, so substr returns an empty
  // string instead of throwing.
  return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

// The object type keeps insertion order, so the order of the assignments below is the order of the
// keys in the output.
nlohmann::ordered_json ParameterObject(const SlotDefinition& slot, const CParameterValue& value) {
  const nlohmann::ordered_json null;
  const std::vector<std::string> shown = ShownTexts(value);
  std::string text;
  for (size_t i = 0; i < shown.size(); ++i) text += (i == 0 ? "" : ", ") + shown[i];
  const bool entry = value.IsKnown() && value.EntryValid();
  const bool limits = value.IsKnown() && value.LimitsKnown();
  // Requires a valid entry, so that a leftover number equal to the special value does not count as
  // the switch being set.
  const bool special = slot.kind == SlotKind::Switched && entry && value.Entry() == slot.specialValue;
  nlohmann::ordered_json object;
  object["keyword"] = value.GetKeyword();
  object["text"] = text;
  object["allowed"] = value.AllowedText();
  object["mark"] = MarkName(value.Mark());
  object["known"] = value.IsKnown();
  object["held"] = value.IsHeld();
  object["raw"] = entry ? nlohmann::ordered_json(value.Entry()) : null;
  object["value"] = entry && HasNumber(slot) && !special ? Physical(slot, value.Entry()) : null;
  object["rawMin"] = limits ? nlohmann::ordered_json(value.Min()) : null;
  object["rawMax"] = limits ? nlohmann::ordered_json(value.Max()) : null;
  // The number edit's range: a switched parameter's special value at either end is the
  // switch's, not a number.
  const bool switched = slot.kind == SlotKind::Switched;
  // With limits 0 to 10 and special value 0 the range becomes 1 to 10. The arithmetic is in int so
  // that stepping below 0 or above 65535 does not wrap.
  const int lo = value.Min() + (switched && value.Min() == slot.specialValue ? 1 : 0);
  const int hi = value.Max() - (switched && value.Max() == slot.specialValue ? 1 : 0);
  // If the special value is the only one allowed, lo passes hi and both ends are null. The test
  // also keeps the casts to uint16_t below within range.
  const bool range = limits && HasNumber(slot) && lo <= hi;
  object["min"] = range ? Physical(slot, static_cast<uint16_t>(lo)) : null;
  object["max"] = range ? Physical(slot, static_cast<uint16_t>(hi)) : null;
  object["unit"] = UnitWord(slot);
  object["decimals"] = slot.decimals;
  // Only switched parameters have this key; null means that the entry is unknown or not valid,
  // which differs from 0.
  if (slot.kind == SlotKind::Switched) object["switch"] = entry ? nlohmann::ordered_json(special ? 1 : 0) : null;
  return object;
}

}  // namespace

std::string ParameterLines(const CParameterBar& bar) {
  std::string out;
  bar.Catalogue().ForEach([&](int, CParameterValue& value) {
    // An unknown parameter gets no line at all, not an empty one.
    if (!value.IsKnown()) return;
    out += value.GetKeyword();
    for (const std::string& part : ShownTexts(value)) {
      out += '\t';
      out += part;
    }
    out += '\t';
    out += value.AllowedText();
    out += '\n';
  });
  return out;
}

std::string ParameterJson(const CParameterBar& bar) {
  const ParameterCatalogue& catalogue = bar.Catalogue();
  nlohmann::ordered_json parameters = nlohmann::ordered_json::array();
  catalogue.ForEach([&](int index, CParameterValue& value) {
    parameters.push_back(ParameterObject(catalogue.Definition().slotDefinitions[static_cast<size_t>(index)], value));
  });
  nlohmann::ordered_json document;
  // A negative target means that no module is chosen, and it must not reach ModuleName; the name
  // is then empty, not null.
  document["target"] = bar.Target() >= 0 ? ModuleName(bar.Target(), kNameFull) : std::string();
  document["status"] = ValuesStatusName(bar.Status());
  document["parameters"] = parameters;
  return JsonLine(document) + "\n";
}

}  // namespace kestrava
