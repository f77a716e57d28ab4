// A firmware update through the whole program against kestrava-sim as a process: the run's
// core (main window polling meanwhile) takes an update file to the module in its loader.
//   1. A 1 000 000-byte file on an unpaced pty: records per second and the program's CPU
//      per record (the simulator runs in its own process and is not counted).
//   2. A 30 000-byte file (a whole megabyte takes 47 minutes at 4800 baud) with the
//      simulator paced at 4800 baud on a half-duplex line: the bytes the program's port
//      carried both ways × 10 bits ÷ baud (the wire limit) against the elapsed time.
// The loader's erase is set to 0 ms so that only the line and the program are measured,
// and each update starts once the poll cycle has probed every address, as it would after
// an engineer has looked at the list.
//   bench_update [--paced-bytes N] [--unpaced-bytes N] [--baud B]
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Prompt.h"
#include "startup/SupervisorCore.h"
#include "link/PosixSerialPort.h"
#include "link/SerialPort.h"
#include "monitor/PollCycle.h"
#include "monitor/FakeMainView.h"
#include "monitor/FakePhaseView.h"
#include "sim/SimLoaderImage.h"
#include "support/ChildProcess.h"

namespace kestrava {
namespace {

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The program's port with a count of the bytes it moved each way.
class CountingPort : public SerialPort {
 public:
  CountingPort(std::unique_ptr<SerialPort> inner, std::atomic<uint64_t>& written, std::atomic<uint64_t>& read,
               std::atomic<uint64_t>* framesByCommand)
      : inner_(std::move(inner)), written_(written), read_(read), framesByCommand_(framesByCommand) {}
  SerialIoResult Read(uint8_t* data, size_t length, int timeoutMs, int wakeFd) override {
    const auto start = std::chrono::steady_clock::now();
    const SerialIoResult result = inner_->Read(data, length, timeoutMs, wakeFd);
    read_ += result.count;
    if (result.outcome == SerialIoResult::Outcome::Done && result.count < length) {
      silentMicroseconds += std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    }
    return result;
  }
  // Time spent in reads that ran out before their bytes came (deadlines of unanswered requests).
  static inline std::atomic<int64_t> silentMicroseconds{0};
  SerialIoResult Write(const uint8_t* data, size_t length, int timeoutMs, int wakeFd) override {
    const SerialIoResult result = inner_->Write(data, length, timeoutMs, wakeFd);
    written_ += result.count;
    if (length > 4) ++framesByCommand_[data[4]];
    return result;
  }
  bool Purge() override { return inner_->Purge(); }
  bool Flush() override { return inner_->Flush(); }
  std::string LastError() const override { return inner_->LastError(); }

 private:
  std::unique_ptr<SerialPort> inner_;
  std::atomic<uint64_t>& written_;
  std::atomic<uint64_t>& read_;
  std::atomic<uint64_t>* framesByCommand_;
};

// Chooses the bench's file and answers yes to everything; prints what it is told.
class BenchPrompt : public Prompt {
 public:
  explicit BenchPrompt(std::string file) : file_(std::move(file)) {}
  PromptAnswer Message(const std::string&, const std::string& text, PromptButtons buttons, PromptIcon) override {
    if (buttons != PromptButtons::OkCancel) std::printf("  message: %s\n", text.c_str());
    return PromptAnswer::Ok;
  }
  std::optional<std::string> OpenFile(const std::string&, const std::string&, const std::string&,
                                      const std::string&) override {
    return file_;
  }
  std::optional<std::string> SaveFile(const std::string&, const std::string&, const std::string&,
                                      const std::string&) override {
    return std::nullopt;
  }

 private:
  std::string file_;
};

// An update file of exactly `bytes` bytes (at least 200) whose segments the simulator's
// loader takes: the description fills what whole records leave over.
std::vector<uint8_t> FileOfSize(size_t bytes) {
  const size_t approxRecords = (bytes - 18) / 41;
  const size_t segments = std::max<size_t>(2, (approxRecords + 999) / 1000);
  const size_t room = bytes - 18 - 3 * segments;
  const size_t records = room / 41;
  const std::string description(room - records * 41, 'b');
  const size_t blocks = records - segments;
  std::vector<sim::SimLoaderSegment> parts(segments);
  for (size_t s = 0; s < segments; ++s) {
    parts[s].start = 0x00010000 + static_cast<uint32_t>(s) * 0x8000;
    const size_t mine = blocks / segments + (s < blocks % segments ? 1 : 0);
    parts[s].program.resize(mine * 32);
    for (size_t i = 0; i < parts[s].program.size(); ++i) parts[s].program[i] = static_cast<uint8_t>(i * 31 + s);
  }
  return sim::LoaderUpdateFile(description, 0x4B53, 0x0209, parts);
}

struct RunResult {
  bool succeeded = false;
  double seconds = 0;
  double cpuSeconds = 0;
  uint64_t records = 0;
  uint64_t lineBytes = 0;
  uint64_t polls = 0;  // requests of the main window's poll cycle sent meanwhile
  double silentSeconds = 0;  // waits for replies that did not come
};

RunResult RunUpdate(size_t fileBytes, int baud) {
  const std::vector<uint8_t> bytes = FileOfSize(fileBytes);
  if (bytes.size() != fileBytes) {
    std::fprintf(stderr, "bench_update: made %zu bytes instead of %zu\n", bytes.size(), fileBytes);
    std::exit(1);
  }
  const std::string path = std::filesystem::temp_directory_path() / ("kestrava-bench-" + std::to_string(getpid()) + ".loa");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);

  std::vector<std::string> options{"--modules", "1", "--loader", "1", "--erase-ms", "0", "--no-drift",
                                    "--event-interval", "0", "--log-entries", "0"};
  if (baud > 0) options.insert(options.end(), {"--baud", std::to_string(baud), "--half-duplex"});
  options.insert(options.begin(), KESTRAVA_SIM_EXECUTABLE);
  test::ChildProcess sim(options, test::ChildOptions().ErrorsTo(test::ChildSink::Inherit()));
  const std::string simPath = sim.ReadLine();

  std::atomic<uint64_t> written{0};
  std::atomic<uint64_t> read{0};
  std::atomic<uint64_t> frames[256] = {};
  BenchPrompt prompt(path);
  SupervisorCore core(prompt, [&](const ConnectionSettings& settings, std::string* error) -> std::unique_ptr<SerialPort> {
    std::unique_ptr<SerialPort> port = PosixSerialPort::Open(settings, error);
    if (!port) return nullptr;
    return std::make_unique<CountingPort>(std::move(port), written, read, frames);
  });
  test::FakeMainView view;
  test::FakePhaseView phaseView;
  view.confirmConnection = [](CConnectionDialog::Mode) { return true; };
  core.PhaseDialog().AttachView(&phaseView);
  core.MainDialog().OnInitDialog(view, 800, 600);
  core.Settings().portName = simPath;
  core.Settings().baudRate = baud > 0 ? baud : 19200;
  core.Settings().timeoutMs = 500;
  core.MainDialog().OnConnect();
  if (!core.Queue().PumpUntil([&] { return core.MainDialog().IsModulePresent(24); }, std::chrono::seconds(60))) {
    std::fprintf(stderr, "bench_update: the loader did not answer\n");
    std::exit(1);
  }
  // As an engineer would, start once the list has settled: the poll cycle's probes have
  // been round every address, so that its polls during the update are the steady ones.
  const PollCycle& cycle = core.MainDialog().Cycle();
  core.Queue().PumpUntil([&] { return cycle.ProbePointer() == -1; }, std::chrono::seconds(120));
  CFirmwareUpdateDialog& update = core.FirmwareUpdate();
  update.OpenFor(24);

  RunResult result;
  written = 0;
  read = 0;
  for (auto& count : frames) count = 0;
  CountingPort::silentMicroseconds = 0;
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ProcessCpuSeconds();
  update.OnStartUpdate();
  core.Queue().PumpUntil([&] { return update.IsIdle(); }, std::chrono::hours(2));
  result.cpuSeconds = ProcessCpuSeconds() - cpuStart;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.succeeded = update.Succeeded();
  result.lineBytes = written + read;
  result.silentSeconds = static_cast<double>(CountingPort::silentMicroseconds.load()) * 1e-6;
  // Status polls (0x61, 0x01, 0x63, and 0x0B with its 8 zero bytes, which the count
  // cannot tell from the update's own 0x0B) and probes.
  result.polls = frames[0x61] + frames[0x01] + frames[0x63] + frames[0x05];
  UpdateFile check;
  check.Take(bytes);
  for (size_t p = check.DataBegin(); p < check.DataEnd();) {
    if (check.Contents()[p] == UpdateFile::kTerminator) {
      p += UpdateFile::kSegmentTrailer;
    } else {
      ++result.records;
      p += UpdateFile::kRecordSize;
    }
  }
  core.CloseLink(std::chrono::seconds(30));
  std::filesystem::remove(path);
  return result;
}

}  // namespace
}  // namespace kestrava

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  size_t unpacedBytes = 1000000;
  size_t pacedBytes = 30000;
  int baud = 4800;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const long value = std::atol(argv[i + 1]);
    if (option == "--unpaced-bytes" && value >= 200 && value <= 1000000) unpacedBytes = static_cast<size_t>(value);
    else if (option == "--paced-bytes" && value >= 200 && value <= 1000000) pacedBytes = static_cast<size_t>(value);
    else if (option == "--baud" && value > 0) baud = static_cast<int>(value);
    else {
      std::fprintf(stderr, "usage: bench_update [--unpaced-bytes N] [--paced-bytes N] [--baud B]\n");
      return 2;
    }
  }
  using kestrava::RunResult;
  if (unpacedBytes > 0) {
    std::printf("unpaced pty, %zu-byte update file:\n", unpacedBytes);
    const RunResult r = kestrava::RunUpdate(unpacedBytes, 0);
    std::printf("  %s: %llu records in %.2f s: %.0f records/s, %.1f us CPU per record (program side)\n",
                r.succeeded ? "done" : "FAILED", static_cast<unsigned long long>(r.records), r.seconds,
                static_cast<double>(r.records) / r.seconds, r.cpuSeconds * 1e6 / static_cast<double>(r.records));
  }
  std::printf("simulator paced at %d baud, half-duplex, %zu-byte update file:\n", baud, pacedBytes);
  const RunResult p = kestrava::RunUpdate(pacedBytes, baud);
  const double wire = static_cast<double>(p.lineBytes) * 10.0 / baud;
  std::printf("  %s: %llu records (%llu polls meanwhile), %llu bytes on the line in %.2f s; wire limit %.2f s: "
              "%.1f %% of the wire limit; %.2f s of it waiting for replies that did not come\n",
              p.succeeded ? "done" : "FAILED", static_cast<unsigned long long>(p.records),
              static_cast<unsigned long long>(p.polls), static_cast<unsigned long long>(p.lineBytes), p.seconds, wire,
              100.0 * wire / p.seconds, p.silentSeconds);
  return 0;
}
