/*
 * Builds event log windows from shared services and keeps closed ones until the UI queue can
 * release them. Each window is constructed first, because the view maker needs a reference to it,
 * and started only once it has a view.
 */
#include "eventlog/LogWindowFactory.h"

#include "app/ModuleNames.h"

namespace kestrava {

LogWindowFactory::LogWindowFactory(UiQueue& queue, CLinkEngine& engine, const ConnectionSettings& settings,
                                   CMainDialog& mainDialog, Prompt& prompt, const LogClock& clock)
    : queue_(queue), engine_(engine), settings_(settings), mainDialog_(mainDialog), prompt_(prompt), clock_(clock) {}

// Members go in reverse order, so waiting windows in discarded_ are destroyed before
// lastSavePath_, to which their services were given a pointer.
LogWindowFactory::~LogWindowFactory() = default;

std::unique_ptr<EventLogWindowHooks> LogWindowFactory::Create(int moduleId) {
  const bool unit = moduleId >= kModuleOffBus && moduleId <= kThreePhaseModule;
  if (!makeView_ || (!unit && moduleId != kSystemModule)) return nullptr;
  CEventLogWindow::Services services;
  services.queue = &queue_;
  services.engine = &engine_;
  services.settings = &settings_;
  services.mainDialog = &mainDialog_;
  services.prompt = &prompt_;
  services.clock = &clock_;
  services.lastSavePath = &lastSavePath_;
  services.describers = describers_;
  services.discard = [this](std::unique_ptr<EventLogWindowHooks> window) { Discard(std::move(window)); };
  auto window = std::make_unique<CEventLogWindow>(moduleId, services);
  std::unique_ptr<EventLogView> view = makeView_(*window);
  if (!view) return nullptr;
  window->Initialise(std::move(view));
  return window;
}

void LogWindowFactory::Discard(std::unique_ptr<EventLogWindowHooks> window) {
  // The window is inside one of its own handlers: it goes once the queue comes round.
  discarded_.push_back(std::move(window));
  // One task releases every window waiting: if two close before the queue runs, the first task
  // clears both and the second finds an empty list.
  queue_.Post(nullptr, [this] { discarded_.clear(); });
}

}  // namespace kestrava
