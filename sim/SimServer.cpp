#include "sim/SimServer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "sim/SimFrameReader.h"
#include "sim/SimSystem.h"

namespace kestrava::sim {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// The clock-driven life of the system is moved on this often.
constexpr milliseconds kAdvanceEvery{100};
// A frame begun but not completed within this time is given up (its sync byte was noise).
constexpr milliseconds kIncompleteFrameGiveUp{500};
// Replies that nobody reads are not kept beyond this many bytes.
constexpr size_t kMaxQueuedBytes = 64 * 1024;

std::string Failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

int MillisecondsUntil(Clock::time_point now, Clock::time_point when) {
  if (when <= now) return 0;
  return static_cast<int>(std::chrono::duration_cast<milliseconds>(when - now).count()) + 1;
}

}  // namespace

SimServer::SimServer(SimSystem& system, const SimServerOptions& options)
    : system_(system), options_(options), faults_(options.faults, options.seed ^ 0x5DEECE66Dull) {}

SimServer::~SimServer() {
  Stop();
  CloseTerminal();
}

std::string SimServer::Open() {
  if (master_ >= 0) return "the terminal is already open";
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) return Failure("posix_openpt");
  char name[128] = {};
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
    const std::string message = Failure("pseudo-terminal set-up");
    CloseTerminal();
    return message;
  }
  slavePath_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY);
  if (slave_ < 0) {
    const std::string message = Failure("opening the terminal's slave side");
    CloseTerminal();
    return message;
  }
  termios raw{};
  if (tcgetattr(slave_, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
  }
  const int flags = fcntl(master_, F_GETFL);
  if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
    const std::string message = Failure("fcntl");
    CloseTerminal();
    return message;
  }
  return {};
}

std::string SimServer::Start() {
  if (master_ < 0) return "the terminal is not open";
  if (thread_.joinable()) return "the server already runs";
  if (pipe(wake_) != 0) return Failure("pipe");
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return {};
}

void SimServer::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  const char byte = 1;
  (void)!write(wake_[1], &byte, 1);
  thread_.join();
  close(wake_[0]);
  close(wake_[1]);
  wake_[0] = wake_[1] = -1;
}

void SimServer::Vanish() {
  vanishNow_ = true;
  const char byte = 1;
  if (thread_.joinable()) (void)!write(wake_[1], &byte, 1);
}

void SimServer::CloseTerminal() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
  slave_ = master_ = -1;
}

void SimServer::Run() {
  struct Queued {
    SimLinePiece piece;
    size_t written = 0;
    bool started = false;
  };
  std::deque<Queued> queue;
  size_t queuedBytes = 0;
  SimFrameReader reader;
  const Clock::time_point start = Clock::now();
  Clock::time_point lastInput = start;
  Clock::time_point nextAdvance = start;
  Clock::time_point nextWrite = start;  // when the front piece (or its next byte) may go
  const microseconds byteTime{options_.baud > 0 ? 10000000 / options_.baud : 0};
  const bool vanishes = options_.faults.vanishAfterMs > 0;
  const Clock::time_point vanishAt = start + milliseconds(options_.faults.vanishAfterMs);

  auto onFrame = [&](const uint8_t* frame, size_t length) {
    if (vanishNow_) return;  // the port goes before anything more is answered
    if (options_.faults.vanishOnCommand >= 0 && length > 4 && frame[4] == options_.faults.vanishOnCommand) {
      vanishNow_ = true;
      return;
    }
    if (length > 4 && options_.faults.unanswered.count(frame[4]) != 0) return;
    // The request's bytes cross the line first; and a byte written now is only received
    // whole one byte time later, which the reply's first byte is given here.
    if (options_.halfDuplex && byteTime.count() > 0) {
      nextWrite = std::max(nextWrite, Clock::now() + byteTime * static_cast<int64_t>(length + 1));
    }
    std::vector<SimFrame> replies;
    if (!system_.Handle(frame, length, replies)) return;
    ++requestsHandled_;
    for (const SimFrame& reply : replies) {
      for (SimLinePiece& piece : faults_.Shape(reply)) {
        if (queuedBytes + piece.bytes.size() > kMaxQueuedBytes) continue;
        queuedBytes += piece.bytes.size();
        queue.push_back(Queued{std::move(piece), 0, false});
      }
    }
  };

  while (!stop_) {
    Clock::time_point now = Clock::now();
    if ((vanishes && now >= vanishAt) || vanishNow_) {
      vanished_ = true;  // before the close, so whoever sees the hang-up sees the flag
      faults_.NoteVanished();
      CloseTerminal();
      return;
    }
    if (now >= nextAdvance) {
      system_.Advance();
      nextAdvance = now + kAdvanceEvery;
    }
    if (reader.Pending() && now - lastInput >= kIncompleteFrameGiveUp) {
      reader.Expire(onFrame);
      lastInput = now;
    }
    // Start the front piece's pause when it reaches the front.
    if (!queue.empty() && !queue.front().started) {
      queue.front().started = true;
      nextWrite = std::max(nextWrite, now) + milliseconds(queue.front().piece.afterMs);
    }
    bool wantWrite = false;
    if (!queue.empty() && now >= nextWrite) {
      Queued& front = queue.front();
      const size_t left = front.piece.bytes.size() - front.written;
      // Paced: as many bytes as their time has come for (at least one), so that rates
      // above 1000 bytes per second keep up although the waits are whole milliseconds.
      const size_t due = byteTime.count() > 0 ? 1 + static_cast<size_t>((now - nextWrite) / byteTime) : left;
      const ssize_t n = write(master_, front.piece.bytes.data() + front.written, std::min(left, due));
      if (n > 0) {
        front.written += static_cast<size_t>(n);
        queuedBytes -= static_cast<size_t>(n);
        if (byteTime.count() > 0) nextWrite += byteTime * n;
        if (front.written == front.piece.bytes.size()) queue.pop_front();
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        queuedBytes = 0;
        queue.clear();  // the line is gone for now; nothing more can be delivered
      } else {
        wantWrite = true;
      }
    }

    Clock::time_point wakeAt = nextAdvance;
    if (!queue.empty() && !wantWrite) wakeAt = std::min(wakeAt, std::max(nextWrite, now));
    if (reader.Pending()) wakeAt = std::min(wakeAt, lastInput + kIncompleteFrameGiveUp);
    if (vanishes) wakeAt = std::min(wakeAt, vanishAt);
    pollfd fds[2] = {{master_, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}, {wake_[0], POLLIN, 0}};
    const int ready = poll(fds, 2, MillisecondsUntil(now, wakeAt));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) continue;  // Stop() or Vanish() woke us; the loop's checks end it
    if ((fds[0].revents & POLLIN) != 0) {
      uint8_t bytes[512];
      const ssize_t n = read(master_, bytes, sizeof bytes);
      if (n > 0) {
        lastInput = Clock::now();
        reader.Feed(bytes, static_cast<size_t>(n), onFrame);
      }
    }
  }
}

}  // namespace kestrava::sim
