#pragma once
// The parameter loop of the soak, on one parameter window as a user works it: read the
// parameters, type a new value within the module's limits into one numeric parameter,
// set it, and read again. Every set the window reports as done must show in the read
// that follows it; a read that shows another value is a mismatch (a failure of the
// run). A round starts at most every `period`. UI thread only.

#include <chrono>
#include <cstdint>
#include <string>

#include "SoakContext.h"
#include "SoakFigures.h"

namespace kestrava {
class CParameterBar;
class CMarkedEdit;
}

namespace kestrava::soak {

class SoakParameterLoop {
 public:
  // `bar` and the context's objects must outlive the loop; `slot` is a simple numeric
  // parameter of the bar's catalogue.
  SoakParameterLoop(const SoakContext& context, CParameterBar& bar, int slot, std::chrono::seconds period);

  // Handles what the window has ended since the last step and starts the next read or
  // set. Returns why the run fails (a window busy past the limit, a mismatch, a slot
  // that cannot be set), else empty.
  std::string Step(SoakClock::time_point now);

  void AddTo(SoakFigures& figures) const;

 private:
  // Idle: a read is due; ReadDone: the values are read, the next set waits for its time.
  enum class Phase { Idle, Reading, ReadDone, Setting };

  std::string ReadEnded(SoakClock::time_point now);
  std::string SetEnded();
  std::string StartSet(SoakClock::time_point now);
  void StartRead();
  CMarkedEdit* Edit() const;

  SoakContext context_;
  CParameterBar& bar_;
  const int slot_;
  const std::chrono::seconds period_;
  Phase phase_ = Phase::Idle;
  SoakClock::time_point busySince_{};
  SoakClock::time_point nextSet_{};
  uint64_t messagesAtStart_ = 0;
  bool confirmationDue_ = false;
  uint16_t setValue_ = 0;
  TransactionCount reads_;
  TransactionCount sets_;
  uint64_t confirmed_ = 0;
  uint64_t mismatched_ = 0;
};

}  // namespace kestrava::soak
