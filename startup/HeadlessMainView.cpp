/*
 * Declines the connection dialog unless connecting with a confirmer set that returns true.
 */
#include "startup/HeadlessMainView.h"

namespace kestrava {

bool HeadlessMainView::RunConnectionDialog(CConnectionDialog& dialog, CConnectionDialog::Mode mode) {
  return mode == CConnectionDialog::Mode::Connect && confirm_ && confirm_(dialog);
}

}  // namespace kestrava
