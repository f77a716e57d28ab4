#pragma once
// kestrava-cli log: connects as the desktop program does, opens the event log window of
// one unit (--module N) or of the system (--system) with a console view, and once every
// unit there has been read prints the rows as the window shows them (the status row is
// not printed), as --format text (the four columns tab-separated), csv or json (see
// LogRowFormat.h). A unit counts as not there only once the poll cycle has had its
// chance to find it (LogReadProgress.h). --out FILE writes the window's text file as
// "Сохр. как текст" does. --follow numbers the rows and then keeps printing the rows of
// new events until SIGINT, and a row again, under its number, when it changes (another
// unit's report of the same event joins it, or it is dated); it disconnects in order.
// The window's questions go to standard error and are answered yes only with --yes.
// Exit 0 done (--follow: ended by SIGINT after a complete read), 1 when the link did not
// come up, no log was read, or a log is incomplete (interrupted, given up, cut short at
// a memory error, or endless), 2 for bad arguments or a file that cannot be written.

#include <memory>

#include "cli/Subcommand.h"

namespace kestrava {

std::unique_ptr<Subcommand> MakeLogCommand();

}  // namespace kestrava
