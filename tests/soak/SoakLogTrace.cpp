/*
 * Opens one log window when the link is ready and from then on samples it at each step. A step
 * counts the states its readers have newly reached, restarts the window if it has stopped, and
 * compares a snapshot of it with the previous one to tell work that moves on from a request that
 * is stuck. The window is looked up through the main dialog each time, so its disappearance is
 * noticed.
 */
#include "SoakLogTrace.h"

#include <memory>

#include "eventlog/CEventLogWindow.h"
#include "startup/SupervisorCore.h"
#include "support/QuietLogView.h"

namespace kestrava::soak {

namespace {

const char* WindowStateName(LogWindowState state) {
  switch (state) {
    case LogWindowState::StopRequested: return "StopRequested";
    case LogWindowState::Stopped: return "Stopped";
    case LogWindowState::Requesting: return "Requesting";
    case LogWindowState::Waiting: return "Waiting";
    case LogWindowState::ClosingWindow: return "ClosingWindow";
    case LogWindowState::CloseAfterSave: return "CloseAfterSave";
  }
  return "?";
}

constexpr int kFirstUnit = 0;
constexpr int kLastUnit = CEventLogWindow::kSystemReaders - 1;

}  // namespace

SoakLogTrace::SoakLogTrace(const SoakContext& context, int unit) : context_(context), unit_(unit) {
  context_.core.LogWindows().SetViewMaker([](CEventLogWindow&) { return std::make_unique<test::QuietLogView>(); });
  // Indexed directly by unit from 0. A reader that is already UpToDate when first seen differs
  // from NotSeen and so counts as a completed read.
  readerStates_.assign(kLastUnit + 1, static_cast<int>(LogReaderState::NotSeen));
}

CEventLogWindow* SoakLogTrace::Window() const {
  // Null when no window is found for the unit or the one found is of another type; once opened_ is
  // set, Step fails the run on either.
  return dynamic_cast<CEventLogWindow*>(context_.core.MainDialog().LogWindows().Find(unit_));
}

std::string SoakLogTrace::Step(SoakClock::time_point now) {
  SupervisorCore& core = context_.core;
  const bool linkReady = core.Engine().IsLinkUp() && core.MainDialog().ConnectionPhase() == 2;
  if (!opened_) {
    if (!linkReady) return std::string();
    core.MainDialog().LogWindows().Enter(unit_, core.LogWindows().Create(unit_));
    if (Window() == nullptr) return "the log window of unit " + std::to_string(unit_) + " could not be made";
    opened_ = true;
    progressAt_ = now;
  }
  CEventLogWindow* window = Window();
  if (window == nullptr) return "the log window of unit " + std::to_string(unit_) + " closed by itself";
  // Comes before OnReadAgain, so the states in which a stopped window left its readers are counted
  // first.
  CountReaderChanges(*window);
  rows_ = static_cast<uint64_t>(window->List().Rows().Count());
  if (window->State() == LogWindowState::Stopped && linkReady) {
    ++restarts_;
    window->OnReadAgain();
  }
  std::vector<int> progress = Progress(*window);
  // Only an unchanged snapshot in Requesting lets the time since progressAt_ grow. Any other state
  // renews it at each step, so a long wait for new entries is not taken for a stuck request.
  if (progress != progress_ || window->State() != LogWindowState::Requesting) {
    progress_ = std::move(progress);
    progressAt_ = now;
    return std::string();
  }
  return BusyFailure(context_, progressAt_, now, window->Title(), WindowStateName(window->State()));
}

void SoakLogTrace::CountReaderChanges(const CEventLogWindow& window) {
  for (int unit = kFirstUnit; unit <= kLastUnit; ++unit) {
    const ModuleLogReader* reader = window.Reader(unit);
    if (reader == nullptr) continue;
    int& before = readerStates_[unit];
    const auto state = reader->state;
    // A reader resting in one state over many steps counts once; it counts again only after a step
    // has seen it in another state.
    if (static_cast<int>(state) == before) continue;
    before = static_cast<int>(state);
    if (state == LogReaderState::UpToDate) ++reads_.completed;
    if (state == LogReaderState::HeaderFailed || state == LogReaderState::ReadFailed) ++reads_.failed;
  }
}

// Each reader present adds six numbers to the first two: 8 for one reader, 14 for two. A reader
// that appears therefore changes the snapshot by its length alone.
std::vector<int> SoakLogTrace::Progress(const CEventLogWindow& window) const {
  std::vector<int> progress = {static_cast<int>(window.State()), window.List().Rows().Count()};
  for (int unit = kFirstUnit; unit <= kLastUnit; ++unit) {
    const ModuleLogReader* reader = window.Reader(unit);
    if (reader == nullptr) continue;
    progress.insert(progress.end(), {static_cast<int>(reader->state), reader->readPointer, reader->remaining,
                                     reader->entryLength, reader->errorCount, reader->head});
  }
  return progress;
}

void SoakLogTrace::AddTo(SoakFigures& figures) const {
  figures.logRead = reads_;
  figures.logRows = rows_;
  figures.logRestarts = restarts_;
}

}  // namespace kestrava::soak
