#pragma once
// The program icon, compiled in as a Qt resource in every size it is drawn in.
// UI thread only (needs a QGuiApplication).

#include <QIcon>

namespace kestrava {

QIcon ProgramIcon();

}  // namespace kestrava
