#include "monitor/CConnectionDialog.h"

#include <charconv>
#include <optional>

#include "app/Format.h"
#include "app/SerialPortList.h"
#include "app/StringTable.h"

namespace kestrava {

namespace {

using Control = ConnectionDialogView::Control;
using CheckBox = ConnectionDialogView::CheckBox;

// The list as the dialog's layout holds it; opening removes every entry from position 3 on.
const std::vector<std::string> kLayoutBaudRates = {"1200", "2400", "4800", "9600", "19200"};
constexpr size_t kOfferedBaudRates = 3;
constexpr int kDefaultBaudPosition = 2;  // "4800"
constexpr int kDefaultTimeoutMs = 500;

int BaudValue(int position) {
  const std::string& entry = CConnectionDialog::BaudRates()[static_cast<size_t>(position)];
  int value = 0;
  std::from_chars(entry.data(), entry.data() + entry.size(), value);
  return value;
}

// The integer the time-out edit holds, surrounding blanks allowed; nothing otherwise.
std::optional<int> ParseTimeout(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  const size_t last = text.find_last_not_of(" \t");
  const char* begin = text.data() + first;
  const char* end = text.data() + last + 1;
  int value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

const std::vector<std::string>& CConnectionDialog::BaudRates() {
  static const std::vector<std::string> offered(kLayoutBaudRates.begin(), kLayoutBaudRates.begin() + kOfferedBaudRates);
  return offered;
}

CConnectionDialog::CConnectionDialog(ConnectionSettings& settings, Prompt& prompt)
    : settings_(settings),
      prompt_(prompt),
      portLister_([] { return PresentSerialPorts(); }),
      baudPosition_(kDefaultBaudPosition) {
  values_.baudRate = BaudValue(baudPosition_);
  values_.readLogAtStart = false;
  values_.portName = "COM1";
  values_.readParametersAtStart = true;
  values_.timeoutMs = kDefaultTimeoutMs;
  values_.rtsCts = false;
  values_.viaModem = false;
}

void CConnectionDialog::SetDefaultPortName(const std::string& name) { values_.portName = name; }

void CConnectionDialog::SetPortLister(std::function<std::vector<std::string>()> lister) {
  portLister_ = std::move(lister);
}

void CConnectionDialog::Open(ConnectionDialogView& view, Mode mode) {
  view_ = &view;
  confirmed_ = false;
  view.SetBaudRates(BaudRates());
  view.SetBaudPosition(baudPosition_);
  view.SetPortChoices(portLister_ ? portLister_() : std::vector<std::string>());
  view.SetPortName(values_.portName);
  view.SetTimeoutText(std::to_string(values_.timeoutMs));
  view.SetChecked(CheckBox::ReadParametersAtStart, values_.readParametersAtStart);
  view.SetChecked(CheckBox::ReadLogAtStart, values_.readLogAtStart);
  view.SetChecked(CheckBox::ViaModem, values_.viaModem);
  view.SetChecked(CheckBox::RtsCts, values_.rtsCts);

  const bool connecting = mode == Mode::Connect;
  view.SetConfirmText(Text(connecting ? IDS_CONN_CONNECT : IDS_CONN_USE));
  for (const Control control : {Control::PortName, Control::BaudRate, Control::ReadParametersAtStart,
                                Control::ReadLogAtStart}) {
    view.SetEnabled(control, connecting);
  }
  view.SetEnabled(Control::Timeout, true);
}

bool CConnectionDialog::OnConfirm() {
  if (view_ == nullptr) return false;
  const auto timeout = ParseTimeout(view_->TimeoutText());
  if (!timeout || *timeout < kMinTimeoutMs || *timeout > kMaxTimeoutMs) {
    prompt_.Message(Text(IDS_CONN_TITLE), Format(IDS_CONN_TIMEOUT_INVALID, kMinTimeoutMs, kMaxTimeoutMs).value_or(""),
                    PromptButtons::Ok, PromptIcon::Exclamation);
    view_->Focus(Control::Timeout);
    return false;
  }

  const int position = view_->BaudPosition();
  if (position >= 0 && static_cast<size_t>(position) < BaudRates().size()) baudPosition_ = position;
  values_.baudRate = BaudValue(baudPosition_);
  values_.readLogAtStart = view_->IsChecked(CheckBox::ReadLogAtStart);
  values_.portName = view_->PortName();
  values_.readParametersAtStart = view_->IsChecked(CheckBox::ReadParametersAtStart);
  values_.timeoutMs = *timeout;
  values_.rtsCts = view_->IsChecked(CheckBox::RtsCts);
  values_.viaModem = view_->IsChecked(CheckBox::ViaModem);
  settings_ = values_;
  confirmed_ = true;

  ConnectionDialogView* view = view_;
  view_ = nullptr;
  view->Close(true);
  return true;
}

void CConnectionDialog::OnCancel() {
  if (view_ == nullptr) return;
  ConnectionDialogView* view = view_;
  view_ = nullptr;
  view->Close(false);
}

}  // namespace kestrava
