#pragma once
// Records every full poll cycle into the trend history, and into a trend file while one
// is given: one sample per unit that reported its values in the cycle, gaps for the
// others. It is the main window's cycle observer. UI thread only.

#include <functional>
#include <memory>
#include <string>

#include "monitor/CycleObserver.h"
#include "trend/TrendClock.h"
#include "trend/TrendCsvFile.h"
#include "trend/TrendHistory.h"

namespace kestrava {

class TrendRecorder : public CycleObserver {
 public:
  // `history` and `clock` must outlive the recorder; every cycle is stamped with
  // clock.NowMs() as it completes.
  TrendRecorder(TrendHistory& history, const TrendClock& clock);
  ~TrendRecorder() override;
  TrendRecorder(const TrendRecorder&) = delete;
  TrendRecorder& operator=(const TrendRecorder&) = delete;

  void OnCycleCompleted(const CycleReport& report) override;

  // Writes every cycle from now on into `file` as well; a file in use is closed first.
  void StartCsv(std::unique_ptr<TrendCsvFile> file);
  // Writes what is buffered and closes the file. False, with the message in `error`
  // (if given), when a write failed; true when no file was in use.
  bool StopCsv(std::string* error = nullptr);
  bool CsvActive() const { return csv_ != nullptr; }
  // Told once, with the message for the user, when a write to the file has failed (the
  // file's own timer writes, so the next cycle finds it out); the file is closed then and
  // the history goes on. May be empty. It is called while the main
  // window completes a cycle: a handler that shows a modal window posts that to the UI
  // queue instead of showing it at once.
  void SetCsvFailureHandler(std::function<void(const std::string&)> handler);

  TrendHistory& History() { return history_; }
  const TrendHistory& History() const { return history_; }

 private:
  // Takes the result of a write to the file: on failure the file goes and the handler is told.
  void CheckCsv(bool written);

  TrendHistory& history_;
  const TrendClock& clock_;
  std::unique_ptr<TrendCsvFile> csv_;
  std::function<void(const std::string&)> csvFailed_;
};

}  // namespace kestrava
