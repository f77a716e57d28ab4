#pragma once
// A device at the far end of a pseudo-terminal pair, for tests and benchmarks. Its
// thread reads request frames off the pty master (whole frames by their length byte,
// whatever their CRC) and answers each one from a script: bytes to write, delays,
// bytes paced one by one, or a hang-up. The link engine opens the slave by its name.
// Thread-safe: the script runs on the device thread, the rest on any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrava::test {

using Bytes = std::vector<uint8_t>;

// One step of an answer.
struct DeviceStep {
  int delayMs = 0;     // wait this long first
  Bytes bytes;         // then write these
  int paceMs = 0;      // 0: in one write; otherwise one byte every paceMs
  bool hangUp = false; // instead: close the master, as a vanishing port
};
using DeviceAnswer = std::vector<DeviceStep>;
using DeviceScript = std::function<DeviceAnswer(const Bytes& request)>;

// True for the engine's probe frame (command 0x05, destination 0xFD, any phase).
bool IsProbe(const Bytes& request);
// A script that never answers.
DeviceAnswer Silence(const Bytes& request);

class ScriptedDevice {
 public:
  explicit ScriptedDevice(DeviceScript script);
  ~ScriptedDevice();
  ScriptedDevice(const ScriptedDevice&) = delete;
  ScriptedDevice& operator=(const ScriptedDevice&) = delete;

  // The slave's path, to be given to the engine as the port name.
  const std::string& PortName() const { return portName_; }
  // Every frame received so far, probes included, in order.
  std::vector<Bytes> Requests() const;
  // Requests other than probes.
  std::vector<Bytes> NonProbeRequests() const;
  // Waits until `count` non-probe requests have arrived; false after `timeout`.
  bool WaitForNonProbeRequests(size_t count, std::chrono::milliseconds timeout) const;

 private:
  void Run();
  bool Pause(int ms);  // false when the device is being stopped
  void Answer(const Bytes& request);
  void WriteAll(const uint8_t* data, size_t length);

  DeviceScript script_;
  int master_ = -1;
  int slave_ = -1;
  int stop_ = -1;
  std::string portName_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<Bytes> requests_;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace kestrava::test
