#pragma once
// kestrava-cli log: connects as the desktop program does, opens the event log window of
// one unit (--module N) or of the system (--system) with a console view, and once every
// unit reported has been read prints the rows as the window shows them, one per line,
// the four columns tab-separated (the status row is not printed). --out FILE writes the
// window's text file as "Сохр. как текст" does. --follow then keeps printing the rows of
// new events until SIGINT, and disconnects in order. The window's questions go to
// standard error and are answered yes only with --yes. Exit 0 done, 1 when the link did
// not come up or the log could not be read, 2 for bad arguments or a file that cannot be
// written.

#include <memory>

#include "cli/Subcommand.h"

namespace kestrava {

std::unique_ptr<Subcommand> MakeLogCommand();

}  // namespace kestrava
