// Writes the seed corpora of the fuzz targets into a folder (fuzz/corpus in the tree):
// valid inputs made by the program's own writers, the frame builder, the simulator's
// replies, the codec and the string table, so that fuzzing starts from what the line and
// the program really carry.
//
//   kestrava-fuzz-seeds DIRECTORY
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/Cp1251.h"
#include "app/StringTable.h"
#include "link/Frame.h"
#include "sim/SimLoaderImage.h"
#include "sim/SimManualClock.h"
#include "sim/SimOptions.h"
#include "sim/SimSystem.h"

namespace kestrava {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

class CorpusWriter {
 public:
  explicit CorpusWriter(fs::path root) : root_(std::move(root)) {}

  void Write(const std::string& target, const Bytes& input) {
    const fs::path folder = root_ / target;
    fs::create_directories(folder);
    char name[32];
    std::snprintf(name, sizeof name, "seed-%03d", counts_[target]++);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  }

 private:
  fs::path root_;
  std::map<std::string, int> counts_;
};

Bytes Poll(uint8_t destination, uint8_t command) { return MakeFrame(destination, kPcAddress, command, Bytes(8, 0)); }

// The poll requests of one cycle and the commands the simulator answers beyond them.
std::vector<Bytes> Requests(bool threePhase) {
  std::vector<Bytes> requests;
  const std::vector<uint8_t> units = {0x01, 0x02, 0x03, 0xFA, 0xFC, 0x00};
  requests.push_back(Poll(0xFF, 0x61));
  for (uint8_t unit : units) {
    for (uint8_t command : {0x01, 0x63}) {
      requests.push_back(Poll(ShiftDestination(unit, threePhase ? 1 : 0), command));
    }
  }
  if (threePhase) {
    requests.push_back(Poll(0xF9, 0x01));
    requests.push_back(Poll(0xF9, 0x63));
  }
  requests.push_back(Poll(0xFB, 0x0B));
  for (uint8_t command : {0x3C, 0x46, 0x48, 0x4A, 0x4C, 0x4E, 0x50, 0x75, 0x66, 0x68, 0x6E, 0x57})
    requests.push_back(Poll(0x01, command));
  // Parameter reads, sets and factory defaults of a module and of the bypass, and the
  // loader's segment start, record, state and restart, with payloads of a few shapes.
  const std::vector<Bytes> payloads = {{}, {0x00}, {0x00, 0x01}, {0x05, 0x00, 0x10}, Bytes(8, 0)};
  for (uint8_t unit : {0x01, 0xFA}) {
    for (uint8_t command : {0x3C, 0x3D, 0x40, 0x41, 0x6C, 0x6D}) {
      for (const Bytes& payload : payloads) requests.push_back(MakeFrame(unit, kPcAddress, command, payload));
    }
  }
  for (uint8_t command : {0x0A, 0x0B, 0x0C, 0x0D}) {
    for (const Bytes& payload : {Bytes{}, Bytes{0x01}, Bytes(sim::kLoaderRecordSize, 0)})
      requests.push_back(MakeFrame(0xFB, kPcAddress, command, payload));
  }
  return requests;
}

std::vector<Bytes> Replies(sim::SimSystem& system, const std::vector<Bytes>& requests) {
  std::vector<Bytes> replies;
  for (const Bytes& request : requests) {
    std::vector<sim::SimFrame> answered;
    system.Handle(request.data(), request.size(), answered);
    replies.insert(replies.end(), answered.begin(), answered.end());
  }
  return replies;
}

sim::SimOptions Options(bool threePhase) {
  sim::SimOptions options;
  options.modules = 3;
  options.threePhase = threePhase;
  options.testUnit = true;
  options.offBusModule = true;
  options.loaderModule = threePhase ? 0 : 3;
  options.logEntries = 20;
  options.eventIntervalMs = 0;
  return options;
}

// The answers of the main window's fuzz target: each reply as a frame piece (header,
// code, source 0 = the unit polled, payload), or as raw pieces of at most 63 bytes.
Bytes AsAnswer(const Bytes& reply, bool raw) {
  Bytes answer;
  if (!raw && reply.size() - kFrameOverhead <= 0x3F) {
    answer.push_back(static_cast<uint8_t>(0x80 | (reply.size() - kFrameOverhead)));
    answer.push_back(reply[4]);
    answer.push_back(0);
    answer.insert(answer.end(), reply.begin() + kPayloadOffset, reply.end() - 2);
    return answer;
  }
  for (size_t at = 0; at < reply.size(); at += 0x3F) {
    const size_t count = std::min<size_t>(0x3F, reply.size() - at);
    const bool more = at + count < reply.size();
    answer.push_back(static_cast<uint8_t>((more ? 0x40 : 0) | count));
    answer.insert(answer.end(), reply.begin() + static_cast<std::ptrdiff_t>(at),
                  reply.begin() + static_cast<std::ptrdiff_t>(at + count));
  }
  return answer;
}

void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

void WriteLineSeeds(CorpusWriter& corpus) {
  for (bool threePhase : {false, true}) {
    sim::SimManualClock clock;
    sim::SimSystem system(Options(threePhase), clock);
    const std::vector<Bytes> requests = Requests(threePhase);
    const std::vector<Bytes> replies = Replies(system, requests);

    for (const Bytes& reply : replies) corpus.Write("status_decoder", reply);

    // The simulator's reader: the requests one by one and all in a row, behind noise.
    const uint8_t choice = threePhase ? 0x08 : 0x30;
    Bytes all = {choice};
    for (const Bytes& request : requests) {
      Bytes one = {choice};
      Append(one, request);
      corpus.Write("sim_requests", one);
      Append(all, request);
      all.push_back(kFrameSync);
    }
    corpus.Write("sim_requests", all);

    // The main window: the replies in order, as frames and as raw bytes.
    for (bool raw : {false, true}) {
      Bytes answers;
      for (const Bytes& reply : replies) Append(answers, AsAnswer(reply, raw));
      corpus.Write("main_dialog", answers);
    }

    // The receive path: the replies in a row, with a false sync byte and noise between.
    Bytes stream;
    for (const Bytes& reply : replies) {
      Append(stream, reply);
      stream.push_back(kFrameSync);
      stream.push_back(0x30);
    }
    corpus.Write("receive_step", stream);
  }
}

// Texts of the string table, as UTF-8 and as code page 1251; its patterns with
// arguments of the kinds they ask for.
void WriteTextSeeds(CorpusWriter& corpus) {
  int texts = 0;
  for (int id = 0; id < 40000; ++id) {
    const std::string& text = Text(static_cast<StringId>(id));
    if (text.empty()) continue;
    if (texts++ % 25 == 0) {
      corpus.Write("cp1251", Bytes(text.begin(), text.end()));
      const std::string cp1251 = ToCp1251(text);
      corpus.Write("cp1251", Bytes(cp1251.begin(), cp1251.end()));
    }
    if (text.find('%') == std::string::npos) continue;
    Bytes input;
    Bytes args;
    int count = 0;
    for (size_t at = text.find('%'); at != std::string::npos && count < 3; at = text.find('%', at + 1)) {
      const size_t letter = text.find_first_of("diuoxXcsfFeEgG%", at + 1);
      if (letter == std::string::npos || text[letter] == '%') break;
      ++count;
      const char kind = text[letter];
      if (kind == 's') {
        const std::string word = "Модуль";
        args.push_back(2);
        args.push_back(static_cast<uint8_t>(word.size()));
        for (char c : word) args.push_back(static_cast<uint8_t>(c));
      } else {
        args.push_back(std::string("fFeEgG").find(kind) == std::string::npos ? 0 : 1);
        for (int b = 0; b < 7; ++b) args.push_back(0);
        args.push_back(42);
      }
    }
    input.push_back(static_cast<uint8_t>(count));
    Append(input, args);
    input.insert(input.end(), text.begin(), text.end());
    corpus.Write("format", input);
  }
}

}  // namespace
}  // namespace kestrava

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrava-fuzz-seeds DIRECTORY\n");
    return 2;
  }
  kestrava::CorpusWriter corpus{std::filesystem::path(argv[1])};
  kestrava::WriteLineSeeds(corpus);
  kestrava::WriteTextSeeds(corpus);
  return 0;
}
