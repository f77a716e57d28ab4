/*
 * Stamps each completed cycle, stores it in the history and passes the same time and values to the
 * trend file while one is in use. The recorder owns that file; a failed write makes it drop the
 * file and tell the handler.
 */
#include "trend/TrendRecorder.h"

namespace kestrava {

TrendRecorder::TrendRecorder(TrendHistory& history, const TrendClock& clock) : history_(history), clock_(clock) {}

TrendRecorder::~TrendRecorder() = default;

void TrendRecorder::OnCycleCompleted(const CycleReport& report) {
  const int64_t now = clock_.NowMs();
  const TrendCycleValues values = ReadTrendValues(report);
  history_.Append(now, values);
  if (csv_ != nullptr) CheckCsv(csv_->AppendCycle(now, values));
}

void TrendRecorder::StartCsv(std::unique_ptr<TrendCsvFile> file) {
  std::string error;
  // There is no result to return, so a failure while closing the previous file goes to the
  // handler.
  if (!StopCsv(&error) && csvFailed_) csvFailed_(error);
  csv_ = std::move(file);
}

bool TrendRecorder::StopCsv(std::string* error) {
  if (csv_ == nullptr) return true;
  const bool closed = csv_->Close();
  if (!closed && error != nullptr) *error = csv_->Error();
  csv_.reset();
  return closed;
}

void TrendRecorder::SetCsvFailureHandler(std::function<void(const std::string&)> handler) {
  csvFailed_ = std::move(handler);
}

void TrendRecorder::CheckCsv(bool written) {
  if (written) return;
  const std::string message = csv_->Error();
  // The message is copied first because it lives in the file.
  csv_.reset();
  if (csvFailed_) csvFailed_(message);
}

}  // namespace kestrava
