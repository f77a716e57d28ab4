// Throughput and CPU cost of the link engine on a pseudo-terminal whose device
// answers every request at once: queue, reply, cancel, next. The shared machine makes
// absolute figures swing; BM_TransactionAgainstBareExchange therefore interleaves each
// transaction with the same exchange of bytes done by hand on a second such device
// (write the request, read the reply, no engine) and reports the ratio of the two.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

#include "link/Frame.h"
#include "link/LinkEngine.h"
#include "link/ScriptedDevice.h"

namespace kestrava {
namespace {

using test::Bytes;
using test::DeviceAnswer;

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A requester like the poll cycle: takes the first good reply and cancels.
class Requester : public LinkClient {
 public:
  Requester(UiQueue& queue, CLinkEngine& engine) : LinkClient(queue), engine_(engine) {}
  void OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) override {
    if (message == WM_LINK_STATE) {
      if (wParam == kStateClosingBegins) engine_.AcknowledgeClosing();
      up = engine_.IsLinkUp();
      return;
    }
    ReplyStatus status;
    if (!CLinkEngine::MatchReply(wParam, frame, tag_, &status, nullptr)) return;
    if (status == ReplyStatus::ReplyOk) {
      engine_.Cancel(tag_);
      ++good;
    }
    done = true;
  }
  void Send() {
    done = false;
    BuildRequest(frame_, 0x01, 0x63, zeros_, sizeof zeros_);
    tag_ = engine_.Queue(this, WM_MODULE_STATUS, frame_, reply_, 500, -2);
  }
  bool up = false;
  bool done = false;
  long good = 0;

 private:
  CLinkEngine& engine_;
  uint8_t frame_[15] = {};
  uint8_t zeros_[8] = {};
  uint8_t reply_[kReplyBufferSize] = {};
  uint8_t tag_ = 0;
};

// The device's answer to every request but the probes: a 40-byte status reply.
const Bytes& StatusReply() {
  static const Bytes reply = MakeFrame(kPcAddress, 0x01, 0x64, Bytes(33, 0x5A));
  return reply;
}
DeviceAnswer AnswerStatus(const Bytes& request) {
  return test::IsProbe(request) ? DeviceAnswer{} : DeviceAnswer{{0, StatusReply()}};
}

// One link on one device for the whole run, brought up once (the probes take 2.8 s).
struct OpenLink {
  OpenLink() {
    device = std::make_unique<test::ScriptedDevice>(AnswerStatus);
    engine = std::make_unique<CLinkEngine>(queue);
    requester = std::make_unique<Requester>(queue, *engine);
    engine->AttachStateWindow(requester.get(), WM_LINK_STATE);
    ConnectionSettings settings;
    settings.portName = device->PortName();
    settings.baudRate = 19200;
    settings.timeoutMs = 500;
    if (!engine->Open(settings) || !queue.PumpUntil([&] { return requester->up; }, std::chrono::seconds(30))) std::abort();
  }
  ~OpenLink() {
    engine->RequestClose();
    queue.PumpUntil([&] { return !engine->IsLinkOpen(); }, std::chrono::seconds(30));
    requester.reset();
    engine.reset();
  }
  UiQueue queue;
  std::unique_ptr<test::ScriptedDevice> device;
  std::unique_ptr<CLinkEngine> engine;
  std::unique_ptr<Requester> requester;
};

OpenLink& Link() {
  static OpenLink link;
  return link;
}

void BM_Transaction(benchmark::State& state) {
  OpenLink& link = Link();
  const long goodBefore = link.requester->good;
  const double cpuBefore = ProcessCpuSeconds();
  for (auto _ : state) {
    link.requester->Send();
    if (!link.queue.PumpUntil([&] { return link.requester->done; }, std::chrono::seconds(30))) {
      state.SkipWithError("no result within 30 s");
      break;
    }
  }
  const double cpu = ProcessCpuSeconds() - cpuBefore;
  const double transactions = static_cast<double>(state.iterations());
  state.counters["transactions_per_s"] = benchmark::Counter(transactions, benchmark::Counter::kIsRate);
  state.counters["process_cpu_us_per_transaction"] = cpu * 1e6 / transactions;
  state.counters["good_replies"] = static_cast<double>(link.requester->good - goodBefore);
}
BENCHMARK(BM_Transaction)->UseRealTime()->MinTime(3.0);

// The device and the reply of the bare exchange: the same as the link's.
struct BareDevice {
  BareDevice() : device(AnswerStatus) {
    fd = ::open(device.PortName().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) std::abort();
    BuildRequest(request, 0x01, 0x63, zeros, sizeof zeros);
    WriteFrameCrc(request);
  }
  ~BareDevice() { ::close(fd); }
  // Writes the request and reads the whole reply, waiting with poll as the engine does.
  bool Exchange() {
    if (::write(fd, request, sizeof request) != static_cast<ssize_t>(sizeof request)) return false;
    uint8_t got[64];
    size_t count = 0;
    while (count < StatusReply().size()) {
      pollfd pfd{fd, POLLIN, 0};
      if (::poll(&pfd, 1, 30000) != 1) return false;
      const ssize_t n = ::read(fd, got + count, sizeof got - count);
      if (n <= 0) return false;
      count += static_cast<size_t>(n);
    }
    return true;
  }
  test::ScriptedDevice device;
  int fd = -1;
  uint8_t request[15] = {};
  uint8_t zeros[8] = {};
};

void BM_TransactionAgainstBareExchange(benchmark::State& state) {
  OpenLink& link = Link();
  static BareDevice bare;
  double linkSeconds = 0, bareSeconds = 0, linkCpu = 0, bareCpu = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = ProcessCpuSeconds();
    link.requester->Send();
    if (!link.queue.PumpUntil([&] { return link.requester->done; }, std::chrono::seconds(30))) {
      state.SkipWithError("no result within 30 s");
      break;
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = ProcessCpuSeconds();
    // The device thread's CPU is in the process figure on both sides.
    if (!bare.Exchange()) {
      state.SkipWithError("the bare exchange failed");
      break;
    }
    const auto t2 = std::chrono::steady_clock::now();
    const double c2 = ProcessCpuSeconds();
    linkSeconds += std::chrono::duration<double>(t1 - t0).count();
    bareSeconds += std::chrono::duration<double>(t2 - t1).count();
    linkCpu += c1 - c0;
    bareCpu += c2 - c1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["link_us_per_transaction"] = linkSeconds * 1e6 / n;
  state.counters["bare_us_per_exchange"] = bareSeconds * 1e6 / n;
  state.counters["time_ratio"] = bareSeconds > 0 ? linkSeconds / bareSeconds : 0;
  state.counters["cpu_ratio"] = bareCpu > 0 ? linkCpu / bareCpu : 0;
}
BENCHMARK(BM_TransactionAgainstBareExchange)->UseRealTime()->MinTime(3.0)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_IdleLinkForOneSecond(benchmark::State& state) {
  Link();  // open, probed and idle: the worker waits on its wake event
  double cpu = 0;
  for (auto _ : state) {
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    cpu += ProcessCpuSeconds() - before;
  }
  state.counters["process_cpu_ms_per_idle_s"] = cpu * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IdleLinkForOneSecond)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrava

BENCHMARK_MAIN();
