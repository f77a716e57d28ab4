// A log window's reads on arbitrary replies, through the real link engine and the
// UiQueue, behind a port that answers each log request with the next reply of the input
// (entries run on from one data reply into the next) and then ends the transaction at
// once, as its deadline would. The main window's status reports are made by the input
// too. After every message the window handles, every row of its list must belong to a
// unit it reads, carry a moment inside its range and hold only UTF-8, and no reader may
// hold a complete entry it has not placed; every request must be intact, from the PC
// and for a unit the window reads. When the replies are used up, every read must end:
// the window idle, no reader due, nothing outstanding, and its view in step with its
// list.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "FakeLogView.h"
#include "FakePrompt.h"
#include "FuzzCheck.h"
#include "app/Cp1251.h"
#include "app/ModuleNames.h"
#include "eventlog/CEventLogWindow.h"
#include "eventlog/LogTime.h"
#include "link/Frame.h"
#include "link/LinkEngine.h"
#include "link/SerialPort.h"

namespace kestrava {
namespace {

constexpr auto kGenerous = std::chrono::seconds(30);
constexpr int kNeverMs = 600000;  // the transactions end by the port, never by their time-out
constexpr int kSystemWindow = 25;
constexpr LogTime kNow{1800000000, 250000};

// One answer: a reply frame to the PC (its source the unit asked unless the input names
// one), or silence; and, once the window has seen it, maybe a status report of the unit
// asked with a new head pointer.
struct Answer {
  bool silent = false;
  uint8_t code = 0;
  bool ownSource = false;
  uint8_t source = 0;
  std::vector<uint8_t> payload;
  bool report = false;
  uint16_t reportedHead = 0;
};

// A status report of the main window: unit and head pointer.
struct Report {
  int unit = 0;
  uint16_t head = 0;
};

// Input: the window (first byte modulo 24: a unit's window, 23 the system window, whose
// units the next three bytes name as bits), the head pointer the first report gives,
// then answers, each a header byte (bits 0 .. 1: reply 0x67, 0x69, 0x6A or a code byte
// that follows; bit 2: a source byte follows; bit 3: silence; bit 4: a report follows,
// its head in two bytes), a payload length byte and the payload.
struct Script {
  int window = 0;
  uint32_t units = 0;  // bit i: unit i is reported
  uint16_t head = 0;
  std::vector<Answer> answers;
};

uint16_t ReadU16(fuzz::FuzzInput& in) {
  const uint8_t high = in.Byte();
  return static_cast<uint16_t>(high << 8 | in.Byte());
}

Script ReadScript(fuzz::FuzzInput& in) {
  Script script;
  const int choice = in.Byte() % 24;
  if (choice == 23) {
    script.window = kSystemWindow;
    for (int i = 0; i < 3; ++i) script.units |= static_cast<uint32_t>(in.Byte()) << (8 * i);
    script.units &= (1u << CEventLogWindow::kSystemReaders) - 1;
  } else {
    script.window = choice;
    script.units = 1u << choice;
  }
  script.head = ReadU16(in);
  while (!in.Empty()) {
    const uint8_t header = in.Byte();
    Answer answer;
    static constexpr uint8_t kCodes[] = {0x67, 0x69, 0x6A};
    answer.code = (header & 0x03) == 3 ? in.Byte() : kCodes[header & 0x03];
    answer.ownSource = (header & 0x04) != 0;
    if (answer.ownSource) answer.source = in.Byte();
    answer.silent = (header & 0x08) != 0;
    answer.report = (header & 0x10) != 0;
    if (answer.report) answer.reportedHead = ReadU16(in);
    size_t taken = 0;
    const uint8_t* bytes = in.Take(std::min<size_t>(in.Byte(), kMaxFrameLength - kFrameOverhead), taken);
    answer.payload.assign(bytes, bytes + taken);
    script.answers.push_back(std::move(answer));
  }
  return script;
}

// The unit a request's destination addresses, or -1.
int UnitOf(uint8_t destination) {
  for (int unit = 0; unit < kModuleIdCount; ++unit)
    if (ToBusAddress(unit) == destination) return unit;
  return -1;
}

// Status reports the port has come to, for the UI thread to hand to the window.
class PendingReports {
 public:
  void Add(Report report) {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(report);
  }
  std::deque<Report> TakeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(reports_, {});
  }
  bool Empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_.empty();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Report> reports_;
};

// Serves the answers in order, one per log request; a read past the answer's bytes comes
// back short, which ends the transaction as its deadline would. Probes get no answer.
// With the answers used up, every request meets silence. Worker thread.
class LogAnswerPort : public SerialPort {
 public:
  LogAnswerPort(std::vector<Answer> answers, uint32_t units, PendingReports& reports)
      : answers_(std::move(answers)), units_(units), reports_(reports) {}

  SerialIoResult Write(const uint8_t* data, size_t length, int, int) override {
    FUZZ_REQUIRE(length >= kMinFrameLength && FrameIntact(data, length));
    line_.clear();
    served_ = 0;
    if (data[2] == kProbeAddress && data[4] == 0x05) return {SerialIoResult::Outcome::Done, length};
    FUZZ_REQUIRE(data[3] == kPcAddress);
    FUZZ_REQUIRE((data[4] == 0x66 && length == 7) || (data[4] == 0x68 && length == 19));
    const int unit = UnitOf(data[2]);
    FUZZ_REQUIRE(unit >= 0 && unit < 32 && (units_ >> unit & 1) != 0);
    if (next_ >= answers_.size()) return {SerialIoResult::Outcome::Done, length};
    const Answer& answer = answers_[next_++];
    if (!answer.silent) line_ = MakeFrame(kPcAddress, answer.ownSource ? answer.source : data[2], answer.code, answer.payload);
    if (answer.report) reports_.Add(Report{unit, answer.reportedHead});
    return {SerialIoResult::Outcome::Done, length};
  }

  SerialIoResult Read(uint8_t* data, size_t length, int, int) override {
    const size_t count = std::min(length, line_.size() - served_);
    if (count > 0) std::memcpy(data, line_.data() + served_, count);
    served_ += count;
    return {SerialIoResult::Outcome::Done, count};
  }

  bool Purge() override { return true; }
  bool Flush() override { return true; }
  std::string LastError() const override { return {}; }

 private:
  std::vector<Answer> answers_;
  uint32_t units_;
  PendingReports& reports_;
  size_t next_ = 0;
  std::vector<uint8_t> line_;
  size_t served_ = 0;
};

// The state window: acknowledges the closing notification and remembers its end.
class StateClient : public LinkClient {
 public:
  StateClient(UiQueue& queue, CLinkEngine& engine) : LinkClient(queue), engine_(engine) {}
  void OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t*) override {
    if (message != WM_LINK_STATE) return;
    if (wParam == kStateClosingBegins) engine_.AcknowledgeClosing();
    if (wParam == kStateClosingDone) closed = true;
  }
  bool closed = false;

 private:
  CLinkEngine& engine_;
};

class FixedClock : public LogClock {
 public:
  LogTime Now() const override { return kNow; }
};

bool IsDue(LogReaderState state) {
  return state == LogReaderState::NeedHeader || state == LogReaderState::Reading ||
         state == LogReaderState::ReadingStale;
}

// The log window, checking its list and readers after every message it handles and then
// handing it the status reports the port has come to.
class CheckedLogWindow : public CEventLogWindow {
 public:
  CheckedLogWindow(int moduleId, const Services& services, uint32_t units, PendingReports& reports)
      : CEventLogWindow(moduleId, services), units_(units), reports_(reports) {}

  void OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) override {
    CEventLogWindow::OnLinkMessage(message, wParam, frame);
    Check();
    for (const Report& report : reports_.TakeAll()) {
      OnModuleStatus(report.unit, report.head, "SN");
      Check();
    }
  }

  // Reports every unit the script names with `head`.
  void ReportAll(uint16_t head) {
    for (int unit = 0; unit < 32; ++unit)
      if ((units_ >> unit & 1) != 0) OnModuleStatus(unit, head, "SN");
    Check();
  }

  void Check() const {
    // A moment lies at most the oldest age a header gives, and for every entry the
    // longest interval, from now: far less than this for the entries of 4096 bytes.
    constexpr int64_t kFurthestSeconds = int64_t{1} << 50;
    const LogRowList& rows = List().Rows();
    for (int i = 0; i < rows.Count(); ++i) {
      for (int column = 0; column < 4; ++column) FUZZ_REQUIRE(IsValidUtf8(rows.Cell(i, column)));
      const LogRow* row = rows.Item(i);
      if (row == nullptr) {
        FUZZ_REQUIRE(i == List().StatusRowPosition());
        continue;
      }
      FUZZ_REQUIRE(row->moduleMask != 0 && (row->moduleMask & ~units_) == 0);
      FUZZ_REQUIRE(row->time.micros < kMicrosecondsPerSecond);
      if (row->hasTime) {
        FUZZ_REQUIRE(row->time.seconds > kNow.seconds - kFurthestSeconds &&
                     row->time.seconds < kNow.seconds + kFurthestSeconds);
      }
    }
    for (int unit = 0; unit < 32; ++unit) {
      const ModuleLogReader* reader = Reader(unit);
      if (reader == nullptr) continue;
      FUZZ_REQUIRE(reader->entryLength == 0 || reader->entryLength < LogEntryLength(reader->entry[0]));
      FUZZ_REQUIRE(reader->entryLength < kMaxLogEntryLength);
    }
  }

  bool Idle() const {
    if (State() != LogWindowState::Waiting && State() != LogWindowState::Stopped) return false;
    if (!reports_.Empty()) return false;
    for (int unit = 0; unit < 32; ++unit)
      if (const ModuleLogReader* reader = Reader(unit); reader != nullptr && IsDue(reader->state)) return false;
    return true;
  }

 private:
  uint32_t units_;
  PendingReports& reports_;
};

void Run(Script script) {
  UiQueue queue;
  test::FakePrompt prompt;
  FixedClock clock;
  PendingReports reports;
  std::string lastPath;
  CLinkEngine engine{queue, [&](const ConnectionSettings&, std::string*) {
                       return std::make_unique<LogAnswerPort>(std::move(script.answers), script.units, reports);
                     }};
  StateClient state{queue, engine};
  engine.AttachStateWindow(&state, WM_LINK_STATE);
  ConnectionSettings settings;
  settings.portName = "fuzz";
  settings.baudRate = 19200;
  settings.timeoutMs = kNeverMs;
  FUZZ_REQUIRE(engine.Open(settings));
  FUZZ_REQUIRE(queue.PumpUntil([&] { return engine.IsLinkUp(); }, kGenerous));

  CEventLogWindow::Services services;
  services.queue = &queue;
  services.engine = &engine;
  services.settings = &settings;
  services.prompt = &prompt;
  services.clock = &clock;
  services.lastSavePath = &lastPath;
  {
    CheckedLogWindow window{script.window, services, script.units, reports};
    auto view = std::make_unique<test::FakeLogView>(window);
    const test::FakeLogView* shown = view.get();
    window.Initialise(std::move(view));
    window.ReportAll(script.head);

    // Every read ends once the replies are used up.
    FUZZ_REQUIRE(queue.PumpUntil([&] { return window.Idle(); }, kGenerous));
    queue.Drain();
    FUZZ_REQUIRE(window.Idle());
    window.Check();
    window.Tick();
    FUZZ_REQUIRE(shown->InStep());
    FUZZ_REQUIRE(IsValidUtf8(window.Title()));
    FUZZ_REQUIRE(IsValidUtf8(FromCp1251(window.ExportText())));
  }
  engine.RequestClose();
  FUZZ_REQUIRE(queue.PumpUntil([&] { return state.closed; }, kGenerous));
}

}  // namespace
}  // namespace kestrava

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrava::fuzz::FuzzInput in(data, size);
  kestrava::Run(kestrava::ReadScript(in));
  return 0;
}
