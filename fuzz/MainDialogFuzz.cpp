// The main window's reply handlers on arbitrary answers, through the real link engine
// and the UiQueue, behind a port that serves each poll request the next answer of the
// input and then ends the transaction at once. Every frame the window is given must lie
// inside the window (which holds its reply buffer); every request must be intact and
// from the PC; every transaction must end; the poll cycle must go on after each answer;
// the lists must hold only UTF-8.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "FakeMainView.h"
#include "FakePhaseView.h"
#include "FakePrompt.h"
#include "FuzzCheck.h"
#include "app/Cp1251.h"
#include "link/Frame.h"
#include "link/LinkEngine.h"
#include "link/SerialPort.h"
#include "monitor/CConnectionDialog.h"
#include "monitor/CMainDialog.h"
#include "monitor/CPhaseDialog.h"

namespace kestrava {
namespace {

constexpr auto kGenerous = std::chrono::seconds(30);
constexpr int kNeverMs = 600000;  // the transactions end by the port, never by their time-out

// One piece of an answer: raw bytes, or a frame to the PC built around a payload (its
// source the unit polled unless the input names one).
struct AnswerPiece {
  bool frame = false;
  uint8_t code = 0;
  uint8_t source = 0;  // 0: the request's destination
  std::vector<uint8_t> bytes;
};
using Answer = std::vector<AnswerPiece>;

// Input: pieces, each a header byte (bit 7 a frame, bit 6 more pieces of the same
// answer follow, bits 0 .. 5 a count), then for a frame its code and source byte, then
// the count's bytes.
std::vector<Answer> ReadAnswers(fuzz::FuzzInput& in) {
  std::vector<Answer> answers;
  Answer answer;
  while (!in.Empty()) {
    const uint8_t header = in.Byte();
    AnswerPiece piece;
    piece.frame = (header & 0x80) != 0;
    if (piece.frame) {
      piece.code = in.Byte();
      piece.source = in.Byte();
    }
    size_t taken = 0;
    const uint8_t* bytes = in.Take(header & 0x3F, taken);
    piece.bytes.assign(bytes, bytes + taken);
    answer.push_back(std::move(piece));
    if ((header & 0x40) == 0) answers.push_back(std::move(answer)), answer.clear();
  }
  if (!answer.empty()) answers.push_back(std::move(answer));
  return answers;
}

bool IsProbe(const uint8_t* frame) { return frame[2] == kProbeAddress && frame[4] == 0x05; }

// Serves the answers in order, one per poll request; a read past the answer's bytes
// comes back short, which ends the transaction as its deadline would. With the answers
// used up, the next poll waits until the engine wakes it. Worker thread, but for the
// counters.
class AnswerPort : public SerialPort {
 public:
  // `queue` hears when the answers are used up, so that a pump waiting on it wakes.
  AnswerPort(std::vector<Answer> answers, UiQueue& queue) : answers_(std::move(answers)), queue_(queue) {}

  SerialIoResult Write(const uint8_t* data, size_t length, int, int) override {
    FUZZ_REQUIRE(length >= kMinFrameLength && FrameIntact(data, length));
    line_.clear();
    served_ = 0;
    waiting_ = false;
    if (!IsProbe(data)) {
      FUZZ_REQUIRE(data[3] == kPcAddress);
      if (next_ < answers_.size()) {
        for (const AnswerPiece& piece : answers_[next_]) {
          if (!piece.frame) {
            line_.insert(line_.end(), piece.bytes.begin(), piece.bytes.end());
            continue;
          }
          const std::vector<uint8_t> frame =
              MakeFrame(kPcAddress, piece.source == 0 ? data[2] : piece.source, piece.code, piece.bytes);
          line_.insert(line_.end(), frame.begin(), frame.end());
        }
        ++next_;
      } else {
        waiting_ = true;
      }
      polls_.fetch_add(1);
    }
    return {SerialIoResult::Outcome::Done, length};
  }

  SerialIoResult Read(uint8_t* data, size_t length, int timeoutMs, int wakeFd) override {
    if (waiting_) {
      if (!starved_.exchange(true)) queue_.Post(nullptr, [] {});
      pollfd fd{wakeFd, POLLIN, 0};
      const int ready = ::poll(&fd, 1, timeoutMs);
      return {ready > 0 ? SerialIoResult::Outcome::Woken : SerialIoResult::Outcome::Done, 0};
    }
    const size_t count = std::min(length, line_.size() - served_);
    if (count > 0) std::memcpy(data, line_.data() + served_, count);
    served_ += count;
    return {SerialIoResult::Outcome::Done, count};
  }

  bool Purge() override { return true; }
  bool Flush() override { return true; }
  std::string LastError() const override { return {}; }

  // True once every answer was served and the next poll waits.
  bool Starved() const { return starved_.load(); }
  size_t Polls() const { return polls_.load(); }
  size_t Answers() const { return answers_.size(); }

 private:
  std::vector<Answer> answers_;
  UiQueue& queue_;
  size_t next_ = 0;
  std::vector<uint8_t> line_;
  size_t served_ = 0;
  bool waiting_ = false;
  std::atomic<bool> starved_{false};
  std::atomic<size_t> polls_{0};
};

// The main window, checking where every frame it is handed lies before handling it. Its
// bytes are not read here: a result of a transaction the window has already moved on
// from points into the reply buffer that the next transaction is filling, and the window
// rightly ignores it by its tag; the frames' contents are the receive step's own target.
class CheckedMainDialog : public CMainDialog {
 public:
  using CMainDialog::CMainDialog;

  void OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) override {
    if (message != WM_LINK_STATE && static_cast<ReplyStatus>(wParam & 0xFF) == ReplyStatus::ReplyOk) {
      FUZZ_REQUIRE(frame != nullptr);
      // The reply buffer is the window's own: the frame lies inside the window's object.
      const auto* self = reinterpret_cast<const uint8_t*>(static_cast<const CMainDialog*>(this));
      FUZZ_REQUIRE(frame >= self && frame + kMinFrameLength <= self + sizeof(CMainDialog));
    }
    CMainDialog::OnLinkMessage(message, wParam, frame);
  }
};

void CheckRows(const std::vector<StatusRow>& rows) {
  for (const StatusRow& row : rows) {
    FUZZ_REQUIRE(row.id >= 0 && row.id <= PollCycle::kSystem);
    for (const std::string& cell : row.cells) FUZZ_REQUIRE(IsValidUtf8(cell));
  }
}

void Run(std::vector<Answer> answers) {
  UiQueue queue;
  test::FakeMainView view;
  test::FakePhaseView phaseView;
  test::FakePrompt prompt;
  ConnectionSettings settings;
  CConnectionDialog connection{settings, prompt};
  AnswerPort* port = nullptr;
  CLinkEngine engine{queue, [&](const ConnectionSettings&, std::string*) {
                       auto made = std::make_unique<AnswerPort>(std::move(answers), queue);
                       port = made.get();
                       return made;
                     }};
  CPhaseDialog phase{engine};
  phase.AttachView(&phaseView);
  CheckedMainDialog dialog{queue, engine, settings, connection, phase, prompt};
  view.confirmConnection = [](CConnectionDialog::Mode) { return true; };
  dialog.OnInitDialog(view, 800, 600);

  settings.portName = "fuzz";
  settings.baudRate = 19200;
  settings.timeoutMs = kNeverMs;
  dialog.OnConnect();
  FUZZ_REQUIRE(dialog.ConnectionPhase() == 1 && port != nullptr);

  // Every answer's transaction ends and the cycle polls on after the last one.
  FUZZ_REQUIRE(queue.PumpUntil([&] { return port->Starved(); }, kGenerous));
  queue.Drain();
  FUZZ_REQUIRE(port->Polls() == port->Answers() + 1);
  FUZZ_REQUIRE(dialog.ConnectionPhase() == 2 && engine.IsLinkUp());
  CheckRows(dialog.Lists().ModuleRows());
  CheckRows(dialog.Lists().BypassRows());
  FUZZ_REQUIRE(IsValidUtf8(dialog.StatusText()));

  dialog.OnDisconnect();
  FUZZ_REQUIRE(queue.PumpUntil([&] { return dialog.ConnectionPhase() == 0; }, kGenerous));
}

}  // namespace
}  // namespace kestrava

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrava::fuzz::FuzzInput in(data, size);
  kestrava::Run(kestrava::ReadAnswers(in));
  return 0;
}
