/*
 * Wires the core objects together and takes the link down in order. The constructor passes members
 * to each other by reference, then sets the pointers that could not be given at construction.
 * Destruction first runs CloseLink, while every member still exists.
 */
#include "startup/SupervisorCore.h"

namespace kestrava {

namespace {
// Bounds how long the destructor can wait for the link.
constexpr auto kCloseWait = std::chrono::seconds(60);
}  // namespace

// logWindows_ is built before mainDialog_, so its constructor may only keep that reference, not
// call through it.
SupervisorCore::SupervisorCore(Prompt& prompt, CLinkEngine::PortOpener opener)
    : connection_(settings_, prompt),
      engine_(queue_, std::move(opener)),
      changePassword_(prompt),
      phaseDialog_(engine_),
      logWindows_(queue_, engine_, settings_, mainDialog_, prompt, logClock_),
      trendRecorder_(trends_, trendClock_),
      mainDialog_(queue_, engine_, settings_, connection_, phaseDialog_, prompt),
      inverterBar_(ParameterBarContext{queue_, engine_, mainDialog_, settings_, password_, prompt}),
      bypassBar_(ParameterBarContext{queue_, engine_, mainDialog_, settings_, password_, prompt}),
      systemBar_(ParameterBarContext{queue_, engine_, mainDialog_, settings_, password_, prompt}),
      passwordChange_(systemBar_, engine_, settings_, password_, changePassword_, prompt),
      moduleControl_(queue_, engine_, settings_, mainDialog_, password_, moduleInfo_, prompt),
      firmwareUpdate_(queue_, engine_, settings_, mainDialog_, password_, prompt) {
  systemBar_.SetPasswordChange(&passwordChange_);
  logWindows_.SetDescribers({&inverterBar_, &bypassBar_, &systemBar_});
  MainDialogPeers peers;
  peers.passwordWindow = &password_;
  peers.moduleControl = &moduleControl_;
  peers.logWindowFactory = &logWindows_;
  peers.inverterBar = &inverterBar_;
  peers.bypassBar = &bypassBar_;
  peers.systemBar = &systemBar_;
  peers.firmwareUpdate = &firmwareUpdate_;
  peers.cycleObserver = &trendRecorder_;
  mainDialog_.SetPeers(peers);
}

SupervisorCore::~SupervisorCore() {
  CloseLink(kCloseWait);
  // passwordChange_ is destroyed before systemBar_, which would otherwise hold a dangling pointer
  // meanwhile.
  systemBar_.SetPasswordChange(nullptr);
}

bool SupervisorCore::CloseLink(std::chrono::milliseconds timeout) {
  // With the engine closed but the connection phase not yet 0, the disconnect still runs.
  if (!engine_.IsLinkOpen() && mainDialog_.ConnectionPhase() == 0) return true;
  mainDialog_.OnDisconnect();  // a close asked for: the windows end without a word
  // Waiting pumps the queue, so queued work runs inside this call.
  return queue_.PumpUntil([&] { return !engine_.IsLinkOpen() && mainDialog_.ConnectionPhase() == 0; }, timeout);
}

}  // namespace kestrava
