#pragma once
// Small helpers of the trend tests: a clock the test sets, and cycles built from raw values.

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "trend/TrendClock.h"
#include "trend/TrendQuantity.h"

namespace kestrava::test {

class SetClock : public TrendClock {
 public:
  explicit SetClock(int64_t nowMs = 0) : nowMs_(nowMs) {}
  int64_t NowMs() const override { return nowMs_; }
  void Set(int64_t nowMs) { nowMs_ = nowMs; }

 private:
  int64_t nowMs_;
};

// A cycle in which only the given units reported, each with `value` as every module
// quantity (the bypass, unit 21, with every bypass quantity).
inline TrendCycleValues CycleOf(std::initializer_list<std::pair<int, uint16_t>> units) {
  TrendCycleValues cycle;
  for (TrendRawValues& values : cycle) values.fill(kTrendGap);
  for (const auto& [unit, value] : units) {
    const size_t first = unit == 21 ? static_cast<size_t>(TrendQuantity::BypassInverterVoltage) : 0;
    const size_t end = unit == 21 ? kTrendQuantityCount : static_cast<size_t>(TrendQuantity::BypassInverterVoltage);
    for (size_t q = first; q < end; ++q) cycle[unit][q] = value;
  }
  return cycle;
}

// While it lives, files of this process cannot grow past `bytes`: a write beyond fails
// with EFBIG, as one on a full disk fails with ENOSPC, on a real file.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousSignal_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previousSignal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  sighandler_t previousSignal_;
};

}  // namespace kestrava::test
