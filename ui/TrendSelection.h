#pragma once
// What the trend window shows: the units chosen for lines and the quantities chosen for
// charts, and the span. Kept in the program's settings (QSettings under the program's
// organisation and application names), so that the choice survives closing the window
// and the program. Until the user has chosen units, every unit is shown.
// Plain value type; UI thread only.

#include <cstddef>
#include <optional>
#include <set>

#include "trend/TrendQuantity.h"

namespace kestrava {

struct TrendSelection {
  std::optional<std::set<int>> units;  // none: every unit
  std::set<TrendQuantity> quantities;
  size_t spanIndex = 0;

  bool ShowsUnit(int unit) const { return !units || units->count(unit) != 0; }

  // The stored choice, or the first one (every unit; load, output and input voltage and
  // the first temperature; 30 minutes) when nothing is stored. Stored entries the
  // program does not know are left out.
  static TrendSelection Load();
  void Save() const;
};

}  // namespace kestrava
