#pragma once
// The log window of the soak: once the link is up it opens the event log window of one
// unit (25: the system, whose window reads every unit's log side by side) as "Журнал"
// does, and keeps it tracing new entries for the whole run. It counts each unit's log
// read up to its head and each failed request, presses "Читать снова" when the window
// has stopped while the link is up, and fails the run when the window stays busy with
// one request (nothing in its readers moves) past the busy limit or closes by itself.
// UI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "SoakContext.h"
#include "SoakFigures.h"

namespace kestrava {
class CEventLogWindow;
}

namespace kestrava::soak {

class SoakLogTrace {
 public:
  // The factory of the context's core gets the trace's view maker at once.
  SoakLogTrace(const SoakContext& context, int unit);

  std::string Step(SoakClock::time_point now);

  void AddTo(SoakFigures& figures) const;

 private:
  CEventLogWindow* Window() const;
  // What changes with every request the window ends: its state, its list's length and
  // every reader's place in its log.
  std::vector<int> Progress(const CEventLogWindow& window) const;
  void CountReaderChanges(const CEventLogWindow& window);

  SoakContext context_;
  const int unit_;
  bool opened_ = false;
  std::vector<int> readerStates_;
  std::vector<int> progress_;
  SoakClock::time_point progressAt_{};
  TransactionCount reads_;
  uint64_t rows_ = 0;
  uint64_t restarts_ = 0;
};

}  // namespace kestrava::soak
