/*
 * Takes snapshots of a window's parameters, one side per slot, and prints a line for each slot
 * where two snapshots disagree. EntriesOf reads the controls and ModuleValuesOf the reported
 * values, so a caller can load another file into the same window and still compare with what it
 * held before. Both vectors given to a comparison must come from the same catalogue, because they
 * are indexed by its slot numbers without a bounds check.
 */
#include "cli/ParameterComparison.h"

#include "params/CParameterBar.h"

namespace kestrava {

namespace {

constexpr char kNotGiven[] = "-";

const std::string& Shown(const ParameterSide& side) {
  // Static because the function returns a reference; a temporary string would be gone before the
  // caller read it.
  static const std::string notGiven = kNotGiven;
  return side.given ? side.text : notGiven;
}

std::string Line(const CParameterValue& value, const ParameterSide& a, const ParameterSide& b) {
  return value.GetKeyword() + "\t" + Shown(a) + "\t" + Shown(b);
}

// What "Установить параметры" would do with the parameter as the file left it.
std::string SetOutcome(const CParameterValue& value, const ParameterSide& file) {
  // Held is tested first: the module's value is kept then, whatever the entry holds.
  if (value.IsHeld()) return "held";
  if (!file.valid) return "no valid value";
  if (!value.IsAcceptable()) return "outside the limits " + value.AllowedText();
  return "to be set";
}

}  // namespace

ParameterSides EntriesOf(const ParameterCatalogue& catalogue) {
  ParameterSides sides(static_cast<size_t>(catalogue.SlotCount()));
  catalogue.ForEach([&](int i, CParameterValue& value) {
    if (!value.IsKnown()) return;
    ParameterSide& side = sides[static_cast<size_t>(i)];
    const std::string fileText = value.GetFileText();
    side.given = !fileText.empty();
    side.valid = value.EntryValid();
    side.value = value.Entry();
    side.text = side.valid ? value.FormatValue(value.Entry()) : fileText;
  });
  return sides;
}

ParameterSides ModuleValuesOf(const ParameterCatalogue& catalogue) {
  ParameterSides sides(static_cast<size_t>(catalogue.SlotCount()));
  catalogue.ForEach([&](int i, CParameterValue& value) {
    // A parameter skipped here stays not given and is shown as "-".
    if (!value.IsKnown() || !value.LimitsKnown()) return;
    sides[static_cast<size_t>(i)] = {true, true, value.SystemValue(), value.FormatValue(value.SystemValue())};
  });
  return sides;
}

bool SidesDiffer(const ParameterSide& a, const ParameterSide& b) {
  if (a.given != b.given || a.valid != b.valid) return true;
  // Valid sides compare by number, so a different spelling of 400 is no difference; invalid ones
  // have only their text. Two sides that are both not given have equal defaults and so count as
  // the same.
  return a.valid ? a.value != b.value : a.text != b.text;
}

std::string FileDifferences(const ParameterCatalogue& catalogue, const ParameterSides& a, const ParameterSides& b) {
  std::string lines;
  catalogue.ForEach([&](int i, CParameterValue& value) {
    const auto slot = static_cast<size_t>(i);
    if (SidesDiffer(a[slot], b[slot])) lines += Line(value, a[slot], b[slot]) + "\n";
  });
  return lines;
}

// The file must still be in the controls when this runs, because SetOutcome asks the live values
// and not the snapshots.
std::string ModuleDifferences(const CParameterBar& bar, const ParameterSides& module, const ParameterSides& file,
                              const ParameterSides& asGiven) {
  std::string lines;
  bar.Catalogue().ForEach([&](int i, CParameterValue& value) {
    const auto slot = static_cast<size_t>(i);
    if (!value.IsKnown()) {
      // The file side has no entry for an unknown parameter, so the snapshot from before the read
      // tells whether the file gave it.
      if (asGiven[slot].given) lines += Line(value, module[slot], asGiven[slot]) + "\tunknown to the module\n";
    } else if (SidesDiffer(module[slot], file[slot])) {
      lines += Line(value, module[slot], file[slot]) + "\t" + SetOutcome(value, file[slot]) + "\n";
    }
  });
  return lines;
}

}  // namespace kestrava
