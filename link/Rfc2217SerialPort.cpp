/*
 * Runs the telnet client of TelnetComPort over the connection that TcpSerialPort owns. Open
 * connects, then Negotiate alternates between sending what is owed and receiving, until the
 * options are agreed and the line settings confirmed. Received bytes reach the telnet state
 * through the Decode hook, which the base class calls from Receive; Repeats tells the base class's
 * Write which bytes go out twice.
 */
#include "link/Rfc2217SerialPort.h"

#include "link/TcpConnection.h"

namespace kestrava {

std::unique_ptr<Rfc2217SerialPort> Rfc2217SerialPort::Open(const NetworkPortName& name,
                                                           const ConnectionSettings& settings,
                                                           const NetworkPortTimeouts& timeouts, std::string* error) {
  std::string reason;
  if (settings.baudRate <= 0) {
    reason = "unsupported baud rate " + std::to_string(settings.baudRate);
  } else if (const int fd = ConnectTcp(name, timeouts.connectMs, &reason); fd >= 0) {
    // The port owns the socket from here on, so a failed negotiation closes it when `port` goes
    // out of scope.
    std::unique_ptr<Rfc2217SerialPort> port(new Rfc2217SerialPort(fd, EndpointText(name), settings.baudRate));
    reason = port->Negotiate(settings, timeouts.negotiateMs);
    if (reason.empty()) return port;
    reason = "cannot set up the line at " + EndpointText(name) + ": " + reason;
  }
  if (error != nullptr) *error = reason;
  return nullptr;
}

std::string Rfc2217SerialPort::Negotiate(const ConnectionSettings& settings, int timeoutMs) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Owe(telnet_.Offer());
  bool settingsSent = false;
  for (;;) {
    if (!SendOwed(end)) return LastError();
    if (const std::string refusal = telnet_.Refusal(); !refusal.empty()) return refusal;
    if (const std::string mismatch = telnet_.LineSettingsMismatch(); !mismatch.empty())
      return "the server set " + mismatch;
    if (!settingsSent && telnet_.OptionsAgreed()) {
      Owe(telnet_.LineSettings(static_cast<uint32_t>(settings.baudRate), settings.rtsCts));
      settingsSent = true;
      // Goes back to send the request just queued; waiting first would wait for an answer to
      // something the server has not seen.
      continue;
    }
    if (settingsSent && telnet_.LineSettingsConfirmed()) break;
    bool received = false;
    if (Receive(end, -1, &received) == SerialIoResult::Outcome::Failed) return LastError();
    // Bytes that came right at the deadline still get a round of checks before the time-out is
    // declared.
    if (!received && Clock::now() >= end) {
      return std::string("timed out: the server did not ") +
             (settingsSent ? "confirm the line settings" : "agree to the Com Port Control option (RFC 2217)") +
             " within " + std::to_string(timeoutMs) + " ms";
    }
  }
  // What the line held before it was set up belongs to nobody.
  DropIncoming();
  return std::string();
}

void Rfc2217SerialPort::Decode(const uint8_t* bytes, size_t length, std::vector<uint8_t>* line) {
  std::vector<uint8_t> answers;
  telnet_.Receive(bytes, length, line, &answers);
  // Only queued, since this runs inside Receive; the next SendOwed or Write sends them.
  Owe(answers);
}

size_t Rfc2217SerialPort::Repeats(uint8_t byte) const { return byte == TelnetComPort::kIac ? 2 : 1; }

}  // namespace kestrava
