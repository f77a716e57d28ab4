/*
 * Turns KEY=VALUE words into slot numbers and file-line text, puts that text into the window's
 * controls and then checks that the module can take it. ParseAssignments comes first, and the
 * other two functions need the same catalogue, because they look parameters up by the slot numbers
 * it stored. ApplyAssignments can run again on the same list, which a caller needs after a read
 * has put the module's values into the controls. Each of the three stops at the first word that
 * fails.
 */
#include "cli/ParameterAssignment.h"

#include "params/ParameterCatalogue.h"

namespace kestrava {

namespace {

// VALUE as a file line holds it: a lone number (no quote, no comma) goes into the
// number edit, with the switch of a switched parameter in its ordinary state.
std::string FileTextOf(const std::string& value, SlotKind kind) {
  // So 5 becomes "5" for a simple slot and 0, "5" for a switched one, while 1,"" contains a comma
  // and passes unchanged.
  const bool lone = value.find_first_of("\",") == std::string::npos;
  if (lone && kind == SlotKind::Simple) return "\"" + value + "\"";
  if (lone && kind == SlotKind::Switched) return "0, \"" + value + "\"";
  return value;
}

// The switched parameter that holds slot `linked` while it stands for its special value.
std::string HolderKeyword(const ParameterCatalogue& catalogue, int linked) {
  // Stays empty when no slot links to this one.
  std::string keyword;
  catalogue.ForEach([&](int i, CParameterValue& value) {
    if (catalogue.Definition().slotDefinitions[static_cast<size_t>(i)].linkedSlot == linked) keyword = value.GetKeyword();
  });
  return keyword;
}

}  // namespace

bool ParseAssignments(const std::vector<std::string>& words, const ParameterCatalogue& catalogue,
                      std::vector<ParameterAssignment>* assignments, std::string* error) {
  assignments->clear();
  for (const std::string& word : words) {
    // The first equals sign splits the word, so the value may itself contain one.
    const size_t equals = word.find('=');
    if (equals == std::string::npos || equals == 0)
      return *error = "'" + word + "' is not KEY=VALUE", false;
    ParameterAssignment assignment;
    assignment.keyword = word.substr(0, equals);
    catalogue.ForEach([&](int i, CParameterValue& value) {
      if (value.GetKeyword() == assignment.keyword) assignment.slot = i;
    });
    // The slot still has its initial -1 when no keyword matched, and must not reach the index into
    // slotDefinitions below.
    if (assignment.slot < 0)
      return *error = "the window has no parameter " + assignment.keyword, false;
    for (const ParameterAssignment& earlier : *assignments)
      if (earlier.slot == assignment.slot) return *error = assignment.keyword + " is given twice", false;
    const SlotKind kind = catalogue.Definition().slotDefinitions[static_cast<size_t>(assignment.slot)].kind;
    assignment.value = word.substr(equals + 1);
    assignment.fileText = FileTextOf(assignment.value, kind);
    assignments->push_back(std::move(assignment));
  }
  return true;
}

// On failure the assignments before the bad one stay in their controls.
bool ApplyAssignments(const std::vector<ParameterAssignment>& assignments, const ParameterCatalogue& catalogue,
                      std::string* error) {
  for (const ParameterAssignment& assignment : assignments) {
    CParameterValue& value = *catalogue.Slot(assignment.slot);
    if (!value.ParseFileText(assignment.fileText, false) || !value.EntryValid())
      return *error = assignment.keyword + ": '" + assignment.value + "' is no value of this parameter", false;
    value.OnControlChanged();
  }
  return true;
}

// Runs after the whole list is applied, so that a switch given later in the list already counts
// when IsHeld is asked.
bool AssignmentsSettable(const std::vector<ParameterAssignment>& assignments, const ParameterCatalogue& catalogue,
                         std::string* error) {
  for (const ParameterAssignment& assignment : assignments) {
    const CParameterValue& value = *catalogue.Slot(assignment.slot);
    if (!value.IsKnown()) return *error = "the module has no parameter " + assignment.keyword, false;
    if (value.IsHeld())
      return *error = assignment.keyword + " is held at the module's value while " +
                      HolderKeyword(catalogue, assignment.slot) + " stands for its special value",
             false;
  }
  return true;
}

}  // namespace kestrava
