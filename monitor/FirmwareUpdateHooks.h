#pragma once
// What the main window asks of the firmware update window. Implemented by that window;
// the main window holds a non-owning pointer. UI thread only.

namespace kestrava {

class FirmwareUpdateHooks {
 public:
  virtual ~FirmwareUpdateHooks() = default;
  // Opens the window for an update of `moduleId` (never -1 or 25); link up only.
  virtual void OpenFor(int moduleId) = 0;
  // After every link state message.
  virtual void Refresh() = 0;
  // True while no update is running.
  virtual bool IsIdle() const = 0;
  // Shows the window again (restored, on top) while an update is running.
  virtual void Restore() = 0;
};

}  // namespace kestrava
