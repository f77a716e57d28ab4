#include "link/LinkEngine.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "link/Frame.h"
#include "link/FrameReceiver.h"
#include "link/SerialPort.h"
#include "link/SerialPortFactory.h"

namespace kestrava {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRingSlots = 40;  // at most 39 requests wait: the ring is empty when head == tail
constexpr int kProbeCount = 7;
constexpr int kProbeTimeoutMs = 400;
constexpr int kProbeCommand = 0x05;
constexpr int kWriteMsPerByte = 20;
constexpr int kWriteMsConstant = 100;
constexpr int kReadSlackMs = 5;
constexpr int kCharacterBits = 12;  // one character on the line, with margin, for the per-byte allowance

bool IsOpenState(LinkState state) { return static_cast<int>(state) >= static_cast<int>(LinkState::Opening); }
bool IsUpState(LinkState state) { return static_cast<int>(state) >= static_cast<int>(LinkState::NoResponse); }

std::unique_ptr<SerialPort> OpenNamedPort(const ConnectionSettings& settings, std::string* error) {
  return OpenSerialPort(settings, error);
}

// One slot of the request ring.
struct LinkRequest {
  LinkClient* client = nullptr;  // null: no results (the probes)
  uint32_t message = 0;
  uint8_t* frame = nullptr;      // in the requester's buffer
  uint8_t* reply = nullptr;      // the requester's 600-byte reply buffer
  int timeoutMs = 0;
  int priority = 0;
  uint8_t tag = 0;
  bool cancelled = false;  // Cancel took it back: it is not sent, or not finished, and posts nothing
};

enum class ReceivePhase { Idle, Sending, Receiving };
enum class IoPhase { None, Pending, Complete };

// The port operation in flight: a write of the request or a read into the reply buffer.
struct PortOperation {
  bool write = false;
  uint8_t* data = nullptr;
  size_t wanted = 0;
  size_t done = 0;
  Clock::time_point end;
  bool silent = false;  // a read ended early: the line fell silent before `wanted` came
};

}  // namespace

struct CLinkEngine::Impl {
  Impl(UiQueue& uiQueue, PortOpener portOpener) : queue(uiQueue), opener(std::move(portOpener)) {
    if (!opener) opener = OpenNamedPort;
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) std::abort();  // no wake event: the engine cannot work at all
  }
  ~Impl() { ::close(wakeFd); }

  // ---- shared with the UI thread ----
  UiQueue& queue;
  PortOpener opener;
  int wakeFd = -1;
  std::atomic<uint8_t> selectedPhase{0};
  // UI thread only; shared with the posted state messages, which may outlive the engine.
  std::shared_ptr<LinkState> notifiedState = std::make_shared<LinkState>(LinkState::Closed);

  mutable std::mutex mutex;
  std::condition_variable idle;  // signalled when the worker ends
  // Guarded by mutex:
  LinkState state = LinkState::Closed;
  std::array<LinkRequest, kRingSlots> ring{};
  int head = 0;
  int tail = 0;
  uint8_t nextTag = 1;
  int closeCount = 0;
  bool running = false;
  bool closingAcknowledged = false;
  LinkClient* stateWindow = nullptr;
  uint32_t stateMessage = 0;
  std::string lastOpenError;
  std::string failureReason;  // why the port failed, with the system's reason, for PortError

  // ---- the worker's own ----
  std::thread worker;
  std::unique_ptr<SerialPort> port;
  int perByteMs = 0;
  int quality = 0;
  IoPhase io = IoPhase::None;
  PortOperation operation;
  ReceivePhase phase = ReceivePhase::Idle;
  LinkRequest current;  // copy of the head request while it is carried out
  std::array<uint8_t, kMaxFrameLength> sentFrame{};  // its frame, copied when it was taken; wiped once written
  Clock::time_point deadline;
  FrameReceiver receiver;       // the current transaction's bytes; good frames are copied out
  uint64_t timedUnit = 0;       // the receiver's unit that `unitEnd` was worked out for
  Clock::time_point unitEnd;
  std::array<uint8_t, kMinFrameLength> probe{};
  std::array<uint8_t, kReplyBufferSize> ownReply{};

  // ---- waking ----
  void Wake() const {
    const uint64_t one = 1;
    while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  void ClearWake() const {
    uint64_t count = 0;
    while (::read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }
  void WaitForWake() const {
    pollfd fd{wakeFd, POLLIN, 0};
    while (::poll(&fd, 1, -1) < 0 && errno == EINTR) {
    }
    ClearWake();
  }

  // ---- posting ----
  void PostLocked(LinkClient* client, uint32_t message, uint32_t wParam, uint8_t* frame) {
    if (client == nullptr) return;
    queue.Post(client, [client, message, wParam, frame] { client->OnLinkMessage(message, wParam, frame); });
  }
  void PostStateLocked(uint32_t wParam) {
    LinkClient* client = stateWindow;
    if (client == nullptr) return;
    const uint32_t message = stateMessage;
    const LinkState announced = state;
    queue.Post(client, [notified = notifiedState, client, message, wParam, announced] {
      *notified = announced;
      client->OnLinkMessage(message, wParam, nullptr);
    });
  }
  static uint32_t ResultParam(ReplyStatus status, uint8_t tag) {
    return static_cast<uint32_t>(status) | static_cast<uint32_t>(tag) << 8;
  }
  void SetStateLocked(LinkState next, uint32_t wParam, bool onlyIfChanged) {
    if (onlyIfChanged && state == next) return;
    state = next;
    PostStateLocked(wParam);
  }
  void SetState(LinkState next, uint32_t wParam, bool onlyIfChanged = false) {
    std::lock_guard<std::mutex> lock(mutex);
    SetStateLocked(next, wParam, onlyIfChanged);
  }
  LinkState CurrentState() const {
    std::lock_guard<std::mutex> lock(mutex);
    return state;
  }
  bool LinkOpen() const { return IsOpenState(CurrentState()); }

  // ---- the ring ----
  uint8_t Queue(LinkClient* client, uint32_t message, uint8_t* frame, uint8_t* reply, int timeoutMs, int priority) {
    const bool wellFormed = frame != nullptr && reply != nullptr && frame[1] >= kMinFrameLength;
    if (wellFormed) WriteFrameCrc(frame);
    std::lock_guard<std::mutex> lock(mutex);
    const uint8_t tag = nextTag;
    nextTag = nextTag == 255 ? 1 : static_cast<uint8_t>(nextTag + 1);
    const int nextTail = (tail + 1) % kRingSlots;
    if (!wellFormed || !IsOpenState(state) || nextTail == head) {
      // Refused: no slot is used and the requester learns it at once.
      PostLocked(client, message, ResultParam(ReplyStatus::ReplyDropped, tag), nullptr);
      return tag;
    }
    // A busy worker looks at the ring when its transaction ends; only an idle one waits.
    const bool idleWorker = head == tail;
    ring[tail] = LinkRequest{client, message, frame, reply, timeoutMs, priority, tag};
    tail = nextTail;
    if (idleWorker) Wake();
    return tag;
  }

  // Under the lock: the head is done with.
  void AdvanceLocked() { head = (head + 1) % kRingSlots; }
  bool HeadCancelledLocked() const { return head != tail && ring[head].cancelled; }
  void Advance() {
    std::lock_guard<std::mutex> lock(mutex);
    AdvanceLocked();
  }
  // Under the lock: every request still in the ring gets ReplyDropped.
  void DropAllLocked() {
    while (head != tail) {
      const LinkRequest& request = ring[head];
      if (!request.cancelled) PostLocked(request.client, request.message, ResultParam(ReplyStatus::ReplyDropped, request.tag), nullptr);
      AdvanceLocked();
    }
  }
  void DropAll() {
    std::lock_guard<std::mutex> lock(mutex);
    DropAllLocked();
  }

  // Before each send: a strictly more urgent request right behind the head goes first,
  // and the one it overtakes gains one step of priority, so that it is not starved.
  void ReorderLocked() {
    const int next = (head + 1) % kRingSlots;
    if (next == tail || ring[next].priority <= ring[head].priority) return;
    ring[head].priority += 1;
    std::swap(ring[head], ring[next]);
  }

  // Judges the line by the outcome and posts the result, unless the transaction was
  // cancelled. A good frame is copied into the requester's reply buffer at the offset it
  // was received at, its source shifted back for the phase, under the lock.
  void Report(ReplyStatus status, const FrameReceiver::Frame* frame = nullptr) {
    if (IsUpState(CurrentState())) {
      switch (status) {
        case ReplyStatus::ReplyOk:
          if (quality <= 0) SetState(LinkState::Connected, kStateChanged, true);
          else quality = quality > 3 ? quality - 3 : 0;
          break;
        case ReplyStatus::ReplyBad:
          if (quality < 2) ++quality;
          SetState(LinkState::BadPacket, kStateChanged, true);
          break;
        case ReplyStatus::ReplyNone:
          if (quality < 2) ++quality;
          else SetState(LinkState::NoResponse, kStateChanged, true);
          break;
        case ReplyStatus::ReplyDropped:
          break;
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (HeadCancelledLocked()) return;
    uint8_t* delivered = nullptr;
    if (frame != nullptr) {
      delivered = current.reply + frame->offset;
      std::memcpy(delivered, receiver.Buffer() + frame->offset, frame->length);
      delivered[3] = UnshiftSource(delivered[3], selectedPhase.load());
    }
    PostLocked(current.client, current.message, ResultParam(status, current.tag), delivered);
  }

  // ---- port operations ----
  void StartWrite(uint8_t* data, size_t length) {
    operation = PortOperation{true, data, length, 0, Clock::now() + std::chrono::milliseconds(kWriteMsPerByte * length + kWriteMsConstant)};
    io = IoPhase::Pending;
  }
  // Fetches what the receiver wants next. Each unit it receives (a sync byte, a length
  // byte, a body of n bytes) may arrive until the deadline plus its bytes' time on the
  // line, and is waited for a little longer; one that begins later than that ends the
  // transaction at once.
  void ReceiveMore() {
    if (receiver.Unit() != timedUnit) {
      timedUnit = receiver.Unit();
      const auto allowance = deadline + std::chrono::milliseconds(perByteMs * static_cast<int>(receiver.UnitLength()));
      if (Clock::now() > allowance) return Finish();
      unitEnd = allowance + std::chrono::milliseconds(kReadSlackMs);
    }
    operation = PortOperation{false, receiver.Space(), receiver.Due(), 0, unitEnd};
    io = IoPhase::Pending;
    phase = ReceivePhase::Receiving;
  }

  // Blocks until the pending operation completes or the wake event fires; with nothing
  // pending, until the wake event fires.
  void Wait() {
    if (io == IoPhase::Complete) return;
    if (io == IoPhase::None) {
      WaitForWake();
      return;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(operation.end - Clock::now()).count();
    const int timeoutMs = left < 0 ? 0 : static_cast<int>(left);
    uint8_t* at = operation.data + operation.done;
    const size_t wanted = operation.wanted - operation.done;
    const SerialIoResult result =
        operation.write ? port->Write(at, wanted, timeoutMs, wakeFd) : port->Read(at, wanted, timeoutMs, wakeFd);
    operation.done += result.count;
    switch (result.outcome) {
      case SerialIoResult::Outcome::Done:
        io = IoPhase::Complete;
        break;
      case SerialIoResult::Outcome::Silent:
        operation.silent = true;
        io = IoPhase::Complete;
        break;
      case SerialIoResult::Outcome::Woken:
        ClearWake();
        break;
      case SerialIoResult::Outcome::Failed:
        io = IoPhase::None;
        PortFailure();
        break;
    }
  }

  // The copy of the request is needed only until its write is over or given up. A
  // request that changes the system carries the control password block, so the copy is
  // wiped then, with stores the compiler keeps.
  void WipeSentFrame() { explicit_bzero(sentFrame.data(), sentFrame.size()); }

  // A read in progress is simply given up; a write cut short leaves part of a frame in
  // the port, which is discarded.
  void AbortIo() {
    const bool writing = io == IoPhase::Pending && operation.write;
    io = IoPhase::None;
    if (writing) WipeSentFrame();
    if (writing && !port->Purge()) PortFailure();
  }

  // Writes the request taken, after discarding whatever the port still holds.
  void Send() {
    if (!port->Purge()) {
      PortFailure();
      return;
    }
    StartWrite(sentFrame.data(), sentFrame[1]);
    phase = ReceivePhase::Sending;
  }

  // With no transaction running: drops a head request cancelled before it was sent,
  // or reorders and takes the head request as `current`, or, with the ring empty, ends
  // probing. True when `current` is to be sent. The request's destination is shifted for
  // the phase in the requester's buffer, and the frame copied out of it: from here on
  // the worker touches the requester's buffers only under the lock.
  bool TakeNextLocked() {
    if (head == tail) {
      if (state == LinkState::Probing) SetStateLocked(LinkState::Connected, kStateChanged, false);
      return false;
    }
    if (ring[head].cancelled) {
      AdvanceLocked();
      return false;
    }
    ReorderLocked();
    current = ring[head];
    current.frame[2] = ShiftDestination(current.frame[2], selectedPhase.load());
    std::memcpy(sentFrame.data(), current.frame, current.frame[1]);
    return true;
  }

  void Finish() {
    Report(receiver.SawAnyByte() ? ReplyStatus::ReplyBad : ReplyStatus::ReplyNone);
    Advance();
    phase = ReceivePhase::Idle;
  }

  // One step per completed port operation:
  //   Sending    write done, flushed  -> the deadline starts; receiving begins
  //   Receiving  bytes came           -> every good frame among them is reported, and
  //                                      the receiver says what to fetch next
  //              the line fell silent -> the same: a good frame among them ends the
  //                                      wait, otherwise the rest is asked for again
  //              too few by the end   -> the deadline passed: Finish
  void Step() {
    const size_t got = operation.done;
    switch (phase) {
      case ReceivePhase::Idle:
        break;
      case ReceivePhase::Sending:
        WipeSentFrame();
        if (got != operation.wanted) {
          PortFailure("serial write incomplete: " + std::to_string(got) + " of " + std::to_string(operation.wanted) +
                      " bytes left the port in time");
          return;
        }
        if (!port->Flush()) {
          PortFailure();
          return;
        }
        deadline = Clock::now() + std::chrono::milliseconds(current.timeoutMs);
        receiver.Start();
        ReceiveMore();
        break;
      case ReceivePhase::Receiving: {
        const uint64_t unit = receiver.Unit();
        receiver.Took(got);
        while (const std::optional<FrameReceiver::Frame> frame = receiver.NextFrame()) Report(ReplyStatus::ReplyOk, &*frame);
        if (got < operation.wanted && receiver.Unit() == unit && !operation.silent) return Finish();
        ReceiveMore();
        break;
      }
    }
  }

  // The port failed: the reason is kept for the state text, and the link closes with
  // PortError.
  void PortFailure(std::string reason) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      failureReason = std::move(reason);
    }
    Close(LinkState::PortError);
  }
  void PortFailure() { PortFailure(port->LastError()); }

  // Orderly end of the link: announce it, drop every request, wait for the state
  // window's acknowledgement, close the port and announce the final state.
  void Close(LinkState finalState) {
    io = IoPhase::None;
    WipeSentFrame();  // a write that failed or was cut short
    phase = ReceivePhase::Idle;
    SetState(LinkState::Closing, kStateClosingBegins);
    DropAll();
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        const bool acknowledged = closingAcknowledged || stateWindow == nullptr;
        closingAcknowledged = false;
        if (acknowledged) break;
      }
      WaitForWake();
      // Requests queued meanwhile are dropped at once.
      DropAll();
    }
    port.reset();
    std::lock_guard<std::mutex> lock(mutex);
    DropAllLocked();
    SetStateLocked(finalState, kStateClosingDone, false);
  }

  void Run() {
    SetState(LinkState::Opening, kStateChanged);
    SetState(LinkState::Probing, kStateChanged);
    BuildRequest(probe.data(), kProbeAddress, kProbeCommand, nullptr, 0);  // undoes last link's phase shift
    for (int i = 0; i < kProbeCount; ++i) Queue(nullptr, 0, probe.data(), ownReply.data(), kProbeTimeoutMs, 0);
    phase = ReceivePhase::Idle;
    while (LinkOpen()) {
      if (phase == ReceivePhase::Idle) {
        bool send = false;
        {
          std::lock_guard<std::mutex> lock(mutex);
          send = TakeNextLocked();
        }
        if (send) Send();
      }
      if (LinkOpen() && phase != ReceivePhase::Idle) {
        Wait();
      } else if (LinkOpen()) {
        // Nothing to send: sleep until a request, a cancel or a close arrives.
        bool idleRing = false;
        {
          std::lock_guard<std::mutex> lock(mutex);
          idleRing = head == tail && closeCount == 0;
        }
        if (idleRing) WaitForWake();
      }
      if (io == IoPhase::Complete) {
        io = IoPhase::None;
        Step();
      }
      bool cancelNow = false;
      bool closeNow = false;
      {
        std::lock_guard<std::mutex> lock(mutex);
        const bool open = IsOpenState(state);
        cancelNow = open && HeadCancelledLocked();
        closeNow = open && closeCount > 0;
      }
      if (cancelNow) {
        AbortIo();
        if (LinkOpen()) {
          Advance();
          phase = ReceivePhase::Idle;
        }
      }
      if (closeNow && LinkOpen()) {
        AbortIo();
        if (LinkOpen()) Close(LinkState::Closed);
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    running = false;
    idle.notify_all();
  }
};

CLinkEngine::CLinkEngine(UiQueue& queue, PortOpener opener) : impl_(std::make_unique<Impl>(queue, std::move(opener))) {}

CLinkEngine::~CLinkEngine() {
  {
    // A link left open is closed here without waiting for a state window's answer.
    std::unique_lock<std::mutex> lock(impl_->mutex);
    if (impl_->running) {
      ++impl_->closeCount;
      impl_->closingAcknowledged = true;
      impl_->Wake();
    }
    impl_->idle.wait(lock, [this] { return !impl_->running; });
  }
  if (impl_->worker.joinable()) impl_->worker.join();
}

void CLinkEngine::AttachStateWindow(LinkClient* window, uint32_t message) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stateWindow = window;
    impl_->stateMessage = message;
  }
  *impl_->notifiedState = State();
  if (window != nullptr) window->OnLinkMessage(message, kStateChanged, nullptr);
}

bool CLinkEngine::Open(const ConnectionSettings& settings) {
  {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    if (impl_->running && IsOpenState(impl_->state)) {
      impl_->lastOpenError = "the link is already open";
      return false;
    }
    impl_->idle.wait(lock, [this] { return !impl_->running; });
  }
  if (impl_->worker.joinable()) impl_->worker.join();

  std::string error;
  std::unique_ptr<SerialPort> port = impl_->opener(settings, &error);
  if (!port) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->lastOpenError = error.empty() ? "the port could not be opened" : error;
    return false;
  }
  impl_->port = std::move(port);
  impl_->perByteMs = settings.baudRate > 0 ? kCharacterBits * 1000 / settings.baudRate : 0;
  impl_->quality = 1;
  impl_->io = IoPhase::None;
  impl_->phase = ReceivePhase::Idle;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->lastOpenError.clear();
    impl_->failureReason.clear();
    impl_->state = LinkState::Opening;
    impl_->closeCount = 0;
    impl_->closingAcknowledged = false;
    impl_->running = true;
  }
  impl_->ClearWake();
  impl_->worker = std::thread([this] { impl_->Run(); });
  return true;
}

std::string CLinkEngine::LastOpenError() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->lastOpenError;
}

void CLinkEngine::RequestClose() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (!IsOpenState(impl_->state)) return;
  ++impl_->closeCount;
  impl_->Wake();
}

void CLinkEngine::AcknowledgeClosing() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->closingAcknowledged = true;
  impl_->Wake();
}

uint8_t CLinkEngine::Queue(LinkClient* client, uint32_t message, uint8_t* frame, uint8_t* reply, int timeoutMs,
                           int priority) {
  return impl_->Queue(client, message, frame, reply, timeoutMs, priority);
}

void CLinkEngine::Cancel(uint8_t tag) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Heads cancelled before, which the worker has yet to pass, count as gone already.
  int slot = impl_->head;
  while (slot != impl_->tail && impl_->ring[slot].cancelled) slot = (slot + 1) % kRingSlots;
  if (slot == impl_->tail || impl_->ring[slot].tag != tag) return;
  impl_->ring[slot].cancelled = true;
  if (slot == impl_->head) impl_->Wake();
}

bool CLinkEngine::MatchReply(uint32_t wParam, uint8_t* lParam, uint8_t tag, ReplyStatus* status, uint8_t** frame) {
  if ((wParam >> 8) != tag) return false;
  if (status != nullptr) *status = static_cast<ReplyStatus>(wParam & 0xFF);
  if (frame != nullptr) *frame = lParam;
  return true;
}

LinkState CLinkEngine::NotifiedState() const { return *impl_->notifiedState; }

bool CLinkEngine::IsLinkUp() const { return IsUpState(State()); }
bool CLinkEngine::IsLinkOpen() const { return IsOpenState(State()); }
LinkState CLinkEngine::State() const { return impl_->CurrentState(); }

std::string CLinkEngine::GetStateText() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const std::string& text = LinkStateText(impl_->state);
  if (impl_->state != LinkState::PortError || impl_->failureReason.empty()) return text;
  return text + " (" + impl_->failureReason + ")";
}

std::string CLinkEngine::PortFailureReason() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->failureReason;
}

void CLinkEngine::SetSelectedPhase(uint8_t phase) { impl_->selectedPhase.store(phase); }
uint8_t CLinkEngine::SelectedPhase() const { return impl_->selectedPhase.load(); }

}  // namespace kestrava
