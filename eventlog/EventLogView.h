#pragma once
// The screen of one event log window: its title, its four buttons, showing and hiding
// it, and (as a LogListObserver) the rows of its list, whose texts it reads back from
// CEventLogWindow::List(). Implemented by the desktop program's log window, the
// command-line tool's console view and the tests' recording view. UI thread only.

#include <string>

#include "eventlog/LogListObserver.h"

namespace kestrava {

enum class LogButton { ReadAgain, Stop, Save, Close };

class EventLogView : public LogListObserver {
 public:
  virtual void SetTitle(const std::string& title) = 0;
  virtual void EnableButton(LogButton button, bool enabled) = 0;
  // Shows the window, restored if it was minimised, and brings it to the front.
  virtual void Restore() = 0;
  virtual void Hide() = 0;
};

}  // namespace kestrava
