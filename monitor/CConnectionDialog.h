#pragma once
// The logic of the connection dialog: the user chooses port, baud rate and time-out and
// the two start switches; confirming copies them into the ConnectionSettings in force.
// The dialog keeps its own values for the whole run, so each opening shows what was
// confirmed last (the defaults at the first opening). UI thread only.
//
// Use: Open(view, mode), then show the view modally; the view forwards the user's
// OK and Cancel to OnConfirm and OnCancel, which close it through the view.

#include <functional>
#include <string>
#include <vector>

#include "app/Prompt.h"
#include "link/ConnectionSettings.h"
#include "monitor/ConnectionDialogView.h"

namespace kestrava {

class CConnectionDialog {
 public:
  enum class Mode {
    Connect = 0,  // not connected: confirm button "Соединить", every control enabled
    Use = 1,      // connected: "Использовать"; only the time-out can be changed
  };

  static constexpr int kMinTimeoutMs = 500;
  static constexpr int kMaxTimeoutMs = 5000;

  // `settings` receives the values on every confirmation; `prompt` shows the validation
  // message. Both must outlive the dialog.
  CConnectionDialog(ConnectionSettings& settings, Prompt& prompt);

  // Replaces the default port name "COM1"; call before the first opening.
  void SetDefaultPortName(const std::string& name);

  // Where each opening takes the ports it offers from (PresentSerialPorts by default).
  void SetPortLister(std::function<std::vector<std::string>()> lister);

  // Shows the dialog's values in `view` for `mode`, with the ports present to choose
  // from. `view` must stay valid until the dialog is closed (OnConfirm succeeded or
  // OnCancel).
  void Open(ConnectionDialogView& view, Mode mode);

  // OK: validates the time-out (an integer 500 .. 5000); on failure shows the validation
  // message, puts the focus back into the time-out and returns false with the dialog open.
  // Otherwise stores the view's values, copies them into the settings, closes the view
  // accepted and returns true.
  bool OnConfirm();

  // Cancel: closes the view; nothing is stored or copied.
  void OnCancel();

  // True when the last opening ended with OK (false while it is open and after Cancel).
  bool Confirmed() const { return confirmed_; }

  // The dialog's own values: the defaults or what was confirmed last.
  const ConnectionSettings& Values() const { return values_; }

  // The baud rate list the dialog offers.
  static const std::vector<std::string>& BaudRates();

 private:
  ConnectionSettings& settings_;
  Prompt& prompt_;
  std::function<std::vector<std::string>()> portLister_;
  ConnectionDialogView* view_ = nullptr;
  ConnectionSettings values_;
  int baudPosition_;
  bool confirmed_ = false;
};

}  // namespace kestrava
