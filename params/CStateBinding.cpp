/*
 * Words the allowed states for the status line and takes a state from file text, writing it only
 * when the parse succeeds and is no mere check.
 */
#include "params/CStateBinding.h"

#include "app/Format.h"
#include "params/StateText.h"

namespace kestrava {

std::string CStateBinding::AllowedText(int lo, int hi) const {
  if (lo == hi) return FormatValue(lo);
  return Format(IDS_PARAM_EITHER, Word(0), Word(1)).value_or(std::string());
}

size_t CStateBinding::Parse(std::string_view text, bool checkOnly) {
  int state = 0;
  const size_t taken = ParseStateText(text, &state);
  if (taken > 0 && !checkOnly) Write(state);
  return taken;
}

}  // namespace kestrava
