/*
 * Turns the trend window's choices into settings entries and back. Save writes units as numbers,
 * quantities by their csvName and the span as an index into TrendTimeWindow::Spans(); Load reads
 * the same three keys and checks each entry against what the program offers. Whether a key exists
 * matters as well as its value: a missing key selects the default, while a stored list in which
 * nothing is recognised gives an empty choice.
 */
#include "ui/TrendSelection.h"

#include <QSettings>
#include <QStringList>

#include "app/StringTable.h"
#include "ui/TrendTimeWindow.h"

namespace kestrava {

namespace {

const QString kUnitsKey = QStringLiteral("TrendWindow/units");
const QString kQuantitiesKey = QStringLiteral("TrendWindow/quantities");
const QString kSpanKey = QStringLiteral("TrendWindow/span");

// The quantities of a first opening: what an engineer chasing a fault looks at first.
constexpr TrendQuantity kFirstQuantities[] = {TrendQuantity::Load, TrendQuantity::OutputVoltage,
                                              TrendQuantity::InputVoltage, TrendQuantity::Temperature1};

QSettings ProgramSettings() {
  return QSettings(QString::fromStdString(Text(IDS_SETTINGS_KEY)), QString::fromStdString(Text(IDS_APP_TITLE)));
}

}  // namespace

TrendSelection TrendSelection::Load() {
  TrendSelection selection;
  const QSettings settings = ProgramSettings();
  if (settings.contains(kUnitsKey)) {
    std::set<int> units;
    for (const QString& text : settings.value(kUnitsKey).toStringList()) {
      bool number = false;
      const int unit = text.toInt(&number);
      // The flag tells a stored "0" from text that is not a number, for which toInt also returns
      // 0.
      if (number && unit >= 0 && unit <= 25) units.insert(unit);
    }
    selection.units = std::move(units);
  }
  if (settings.contains(kQuantitiesKey)) {
    // By their column names, which stay when quantities are added or reordered.
    const QStringList names = settings.value(kQuantitiesKey).toStringList();
    for (const TrendQuantityInfo& info : TrendQuantities()) {
      if (names.contains(QLatin1String(info.csvName))) selection.quantities.insert(info.quantity);
    }
  } else {
    selection.quantities.insert(std::begin(kFirstQuantities), std::end(kFirstQuantities));
  }
  bool number = false;
  const uint span = settings.value(kSpanKey).toUInt(&number);
  // A missing or unreadable entry leaves `number` false; the bound check keeps the index valid for
  // Spans(), so 9 with nine spans gives the default.
  selection.spanIndex = number && span < TrendTimeWindow::Spans().size() ? span : TrendTimeWindow::kDefaultSpanIndex;
  return selection;
}

void TrendSelection::Save() const {
  QSettings settings = ProgramSettings();
  if (units) {
    QStringList texts;
    for (int unit : *units) texts << QString::number(unit);
    settings.setValue(kUnitsKey, texts);
  } else {
    // Removing the key lets the next Load leave `units` unset, which an empty list would not.
    settings.remove(kUnitsKey);
  }
  QStringList names;
  for (const TrendQuantityInfo& info : TrendQuantities()) {
    if (quantities.count(info.quantity) != 0) names << QLatin1String(info.csvName);
  }
  settings.setValue(kQuantitiesKey, names);
  settings.setValue(kSpanKey, static_cast<uint>(spanIndex));
}

}  // namespace kestrava
