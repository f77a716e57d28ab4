#pragma once
// The screen side of the connection dialog, driven by CConnectionDialog. The Qt widget
// implements it; tests implement it with a recording fake. UI thread only.
//
// Static texts the widget shows from the string table: title IDS_CONN_TITLE, group
// IDS_CONN_GROUP, labels IDS_CONN_PORT_LABEL, IDS_CONN_BAUD_LABEL, IDS_CONN_TIMEOUT_LABEL,
// unit IDS_CONN_TIMEOUT_UNIT, check boxes IDS_CONN_READ_PARAMETERS, IDS_CONN_READ_LOG,
// cancel button IDS_CONN_CANCEL. The modem group (IDS_CONN_MODEM_GROUP, IDS_CONN_VIA_MODEM,
// IDS_CONN_RTS_CTS and the six IDS_CONN_MODEM_* edits) is never shown; a widget may leave
// its controls out as long as it keeps the two check box states it is given.

#include <string>
#include <vector>

namespace kestrava {

class ConnectionDialogView {
 public:
  enum class Control { PortName, BaudRate, Timeout, ReadParametersAtStart, ReadLogAtStart };
  enum class CheckBox { ReadParametersAtStart, ReadLogAtStart, ViaModem, RtsCts };

  virtual ~ConnectionDialogView() = default;

  virtual void SetConfirmText(const std::string& text) = 0;

  // Replaces the entries of the baud rate list.
  virtual void SetBaudRates(const std::vector<std::string>& entries) = 0;
  virtual void SetBaudPosition(int position) = 0;
  virtual int BaudPosition() const = 0;  // -1 when no entry is chosen

  virtual void SetPortName(const std::string& name) = 0;
  virtual std::string PortName() const = 0;
  // The ports present, offered for choosing beside the typed name; a view without a
  // list of choices ignores them.
  virtual void SetPortChoices(const std::vector<std::string>& /*ports*/) {}

  virtual void SetTimeoutText(const std::string& text) = 0;
  virtual std::string TimeoutText() const = 0;

  virtual void SetChecked(CheckBox box, bool checked) = 0;
  virtual bool IsChecked(CheckBox box) const = 0;

  virtual void SetEnabled(Control control, bool enabled) = 0;

  // Puts the keyboard focus into `control` and selects its text.
  virtual void Focus(Control control) = 0;

  // Ends the dialog: accepted (OK) or not (Cancel).
  virtual void Close(bool accepted) = 0;
};

}  // namespace kestrava
