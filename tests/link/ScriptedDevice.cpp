/*
 * Plays the device end of a serial line on a pseudo-terminal. One thread sleeps in poll until
 * bytes or a stop signal arrive, cuts the bytes into frames, records each frame and then carries
 * out the steps the script returns for it. Other threads see only the recorded list, under the
 * mutex, and can wait for it to grow. The stop descriptor interrupts both the wait for input and
 * the pauses within an answer.
 */
#include "link/ScriptedDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>

namespace kestrava::test {

bool IsProbe(const Bytes& request) {
  return request.size() == 7 && request[4] == 0x05 &&
         (request[2] == 0xFD || request[2] == 0x2D || request[2] == 0x5D || request[2] == 0x8D);
}

DeviceAnswer Silence(const Bytes&) { return {}; }

ScriptedDevice::ScriptedDevice(DeviceScript script) : script_(std::move(script)) {
  char name[256] = {};
  if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    std::perror("openpty");
    std::abort();
  }
  portName_ = name;
  // The slave stays open here so that the line never hangs up between the engine's
  // opens; raw, so that nothing is echoed before the engine configures it.
  termios tio{};
  ::tcgetattr(slave_, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(slave_, TCSANOW, &tio);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Never read back, so once written it stays readable and each later poll on it returns at once.
  stop_ = ::eventfd(0, EFD_CLOEXEC);
  // Started last, because the thread uses the descriptors set up above.
  thread_ = std::thread([this] { Run(); });
}

ScriptedDevice::~ScriptedDevice() {
  const uint64_t one = 1;
  if (::write(stop_, &one, sizeof one) < 0) std::abort();
  // The join comes before the closes: until then the thread may still use master_, or close it
  // itself on a hang-up.
  thread_.join();
  if (master_ >= 0) ::close(master_);
  ::close(slave_);
  ::close(stop_);
}

std::vector<Bytes> ScriptedDevice::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<Bytes> ScriptedDevice::NonProbeRequests() const {
  std::vector<Bytes> result;
  // Requests() returns a copy, so the filtering runs without the lock.
  for (const Bytes& request : Requests())
    if (!IsProbe(request)) result.push_back(request);
  return result;
}

bool ScriptedDevice::WaitForNonProbeRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] {
    size_t seen = 0;
    for (const Bytes& request : requests_) seen += IsProbe(request) ? 0 : 1;
    return seen >= count;
  });
}

bool ScriptedDevice::Pause(int ms) {
  if (ms <= 0) return true;
  pollfd fd{stop_, POLLIN, 0};
  // Zero means the whole time passed with no stop signal; any other result makes the caller drop
  // the rest of its answer.
  return ::poll(&fd, 1, ms) == 0;
}

void ScriptedDevice::WriteAll(const uint8_t* data, size_t length) {
  while (length > 0 && master_ >= 0) {
    const ssize_t written = ::write(master_, data, length);
    if (written > 0) {
      data += written;
      length -= static_cast<size_t>(written);
    } else if (written < 0 && errno == EAGAIN) {
      // The master is non-blocking, so a full line gives EAGAIN; wait up to 100 ms for room, then
      // try the remaining bytes again.
      pollfd fd{master_, POLLOUT, 0};
      ::poll(&fd, 1, 100);
    } else if (written < 0 && errno != EINTR) {
      return;
    }
  }
}

void ScriptedDevice::Answer(const Bytes& request) {
  for (const DeviceStep& step : script_(request)) {
    if (!Pause(step.delayMs) || master_ < 0) return;
    if (step.hangUp) {
      ::close(master_);
      // Tells Run to poll the stop descriptor alone and the destructor not to close the master
      // twice. Steps after a hang-up are not carried out.
      master_ = -1;
      return;
    }
    if (step.paceMs == 0) {
      WriteAll(step.bytes.data(), step.bytes.size());
      continue;
    }
    for (size_t i = 0; i < step.bytes.size(); ++i) {
      // No pause before the first byte: three bytes at a pace of 10 ms take about 20 ms.
      if (i > 0 && !Pause(step.paceMs)) return;
      WriteAll(&step.bytes[i], 1);
    }
  }
}

void ScriptedDevice::Run() {
  Bytes pending;
  for (;;) {
    // Rebuilt each round, since an answer may have closed the master in the meantime.
    pollfd fds[2] = {{stop_, POLLIN, 0}, {master_, POLLIN, 0}};
    const int count = master_ >= 0 ? 2 : 1;
    if (::poll(fds, count, -1) < 0 && errno != EINTR) return;
    if (fds[0].revents != 0) return;
    if (count < 2 || fds[1].revents == 0) continue;
    uint8_t chunk[512];
    const ssize_t got = ::read(master_, chunk, sizeof chunk);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) return;  // the line is gone
    pending.insert(pending.end(), chunk, chunk + got);
    // Cut whole frames off the front: sync, length, then the rest of the frame.
    for (;;) {
      while (!pending.empty() && pending[0] != 0xEF) pending.erase(pending.begin());
      if (pending.size() < 2) break;
      const size_t length = pending[1];
      // Too short for a frame, so this 0xEF was not a real start. Only that byte is dropped: in EF
      // 03 EF 07 the scan then skips 03 and tries again at the second EF.
      if (length < 7) {
        pending.erase(pending.begin());
        continue;
      }
      // The partial frame stays in pending until later reads complete it.
      if (pending.size() < length) break;
      Bytes request(pending.begin(), pending.begin() + static_cast<long>(length));
      pending.erase(pending.begin(), pending.begin() + static_cast<long>(length));
      {
        // Recorded before it is answered, so whoever has seen the reply also finds the request in
        // the list. The lock ends here, so a slow answer does not hold up readers.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      arrived_.notify_all();
      Answer(request);
    }
  }
}

}  // namespace kestrava::test
