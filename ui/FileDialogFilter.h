#pragma once
// Converts the program's file filter form, "Description (*.ext)|*.ext|All files (*.*)|*.*||",
// into Qt's name filters, one per description and pattern pair: "Description (*.ext)" and
// "All files (*)". "*.*" becomes "*", because on this system a file need not have a dot
// in its name. A pair without a pattern, or a trailing description without one, is
// dropped; an empty or malformed filter gives an empty list (the dialog then shows all
// files). Pure function.

#include <QStringList>
#include <string>

namespace kestrava {

QStringList ToQtNameFilters(const std::string& filter);

}  // namespace kestrava
