#pragma once
// What the main window tells each of the three parameter windows (inverter, bypass,
// system) about the connection. Implemented by the parameter bars; the main window
// holds non-owning pointers. UI thread only.

namespace kestrava {

class ParameterBarHooks {
 public:
  virtual ~ParameterBarHooks() = default;
  // Connect succeeded in opening the port.
  virtual void OnConnecting() = 0;
  // The first poll cycle has reached module 0; `readParameters` is the connection
  // setting "read parameters at start".
  virtual void OnLinkReady(bool readParameters) = 0;
  // A link state message found the link down.
  virtual void OnLinkDown() = 0;
  // The link has been closed (final closing message).
  virtual void OnLinkClosed() = 0;
  // After every link state message.
  virtual void UpdateTitle() = 0;
  // The user pressed the window's button in the main window.
  virtual void ShowSheet() = 0;
};

}  // namespace kestrava
