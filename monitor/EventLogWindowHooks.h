#pragma once
// What the main window tells an open event log window. Implemented by the log window;
// the main window keeps the open ones in its EventLogWindowTable. UI thread only.

#include <cstdint>
#include <memory>
#include <string>

namespace kestrava {

class EventLogWindowHooks {
 public:
  virtual ~EventLogWindowHooks() = default;
  virtual void Refresh() = 0;
  // The link came up with "read log at start" set and this (system) window exists.
  virtual void ResumeIfStopped() = 0;
  // The user asked for the log of a unit whose window is already open.
  virtual void Present() = 0;
  // A link state message found the link down.
  virtual void OnLinkLost() = 0;
  // The main window is ending.
  virtual void Close() = 0;
  // Once a second.
  virtual void Tick() = 0;
  // A status reply of `moduleId` carried its log head pointer and identification text
  // (UTF-8, possibly empty).
  virtual void OnModuleStatus(int moduleId, uint16_t logHead, const std::string& identification) = 0;
  // `moduleId` (0 .. 22) stopped answering the status poll.
  virtual void OnModuleLost(int moduleId) = 0;
};

// Creates the event log window of a unit (0 .. 25) when the user asks for it or the
// link comes up with "read log at start". The caller (the main window's table) owns
// the window. Returns null if the window cannot be made.
class EventLogWindowFactory {
 public:
  virtual ~EventLogWindowFactory() = default;
  virtual std::unique_ptr<EventLogWindowHooks> Create(int moduleId) = 0;
};

}  // namespace kestrava
