#pragma once
// Makes the event log windows the main window asks for, each with a view from the
// program's view maker (the desktop program's Qt window, the command-line tool's console
// view), and releases the windows that have closed. It holds the save dialog's last path
// for all of them. Owned by SupervisorCore, which hands it to the main window.
// UI thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "eventlog/CEventLogWindow.h"
#include "eventlog/EventDescription.h"
#include "eventlog/EventLogView.h"
#include "monitor/EventLogWindowHooks.h"

namespace kestrava {

class LogWindowFactory : public EventLogWindowFactory {
 public:
  // Makes the view of a new window; the window owns it.
  using ViewMaker = std::function<std::unique_ptr<EventLogView>(CEventLogWindow& window)>;

  // Every reference must outlive the factory; `mainDialog` need not be built yet.
  LogWindowFactory(UiQueue& queue, CLinkEngine& engine, const ConnectionSettings& settings, CMainDialog& mainDialog,
                   Prompt& prompt, const LogClock& clock);
  // Releases the closed windows still waiting.
  ~LogWindowFactory() override;

  // Without a view maker no window is made.
  void SetViewMaker(ViewMaker maker) { makeView_ = std::move(maker); }
  // The parameter windows that put parameter events in words (each may be null).
  void SetDescribers(const ParameterDescribers& describers) { describers_ = describers; }

  // A started window of unit `moduleId` (0 .. 22 or 25), or null.
  std::unique_ptr<EventLogWindowHooks> Create(int moduleId) override;

 private:
  void Discard(std::unique_ptr<EventLogWindowHooks> window);

  UiQueue& queue_;
  CLinkEngine& engine_;
  const ConnectionSettings& settings_;
  CMainDialog& mainDialog_;
  Prompt& prompt_;
  const LogClock& clock_;
  ViewMaker makeView_;
  ParameterDescribers describers_;
  std::string lastSavePath_;
  std::vector<std::unique_ptr<EventLogWindowHooks>> discarded_;
};

}  // namespace kestrava
