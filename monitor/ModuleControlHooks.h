#pragma once
// What the main window asks of the module control window. Implemented by that window;
// the main window holds a non-owning pointer. UI thread only.

namespace kestrava {

class ModuleControlHooks {
 public:
  virtual ~ModuleControlHooks() = default;
  // Opens the window for `moduleId` (25, 22 or 0 .. 21); called only while the link is up.
  virtual void OpenFor(int moduleId) = 0;
  // After every link state message: re-enable controls, hide while the link is down.
  virtual void Refresh() = 0;
};

}  // namespace kestrava
