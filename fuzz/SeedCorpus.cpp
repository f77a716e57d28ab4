// Writes the seed corpora of the fuzz targets into a folder (fuzz/corpus in the tree):
// valid inputs made by the program's own writers, the frame builder, the simulator's
// replies, the codec and the string table, so that fuzzing starts from what the line and
// the program really carry.
//
//   kestrava-fuzz-seeds DIRECTORY
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ParamFileBar.h"
#include "app/Cp1251.h"
#include "app/StringTable.h"
#include "link/Frame.h"
#include "params/CatalogueDefinition.h"
#include "sim/SimDemoUpdateFile.h"
#include "sim/SimLoader.h"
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

// A reply's payload: its bytes between the command and the CRC.
Bytes PayloadOf(const Bytes& reply) { return Bytes(reply.begin() + kPayloadOffset, reply.end() - 2); }

// The replies one unit's log read gets from the simulator: the header, then data
// replies from the head down until nothing remains.
std::vector<Bytes> LogRead(sim::SimSystem& system, uint8_t address) {
  std::vector<Bytes> replies = Replies(system, {MakeFrame(address, kPcAddress, 0x66, {})});
  if (replies.size() != 1 || replies[0][4] != 0x67) return {};
  uint16_t read = static_cast<uint16_t>(replies[0][5] << 8 | replies[0][6]);
  for (int i = 0; i < 100; ++i) {
    Bytes payload(12, 0);
    payload[8] = static_cast<uint8_t>(read >> 8);
    payload[9] = static_cast<uint8_t>(read);
    payload[10] = payload[11] = 0xFF;
    const std::vector<Bytes> data = Replies(system, {MakeFrame(address, kPcAddress, 0x68, payload)});
    if (data.size() != 1 || data[0][4] != 0x69) break;
    replies.push_back(data[0]);
    read = static_cast<uint16_t>(data[0][5] << 8 | data[0][6]);
    if ((data[0][7] | data[0][8]) == 0) break;
  }
  return replies;
}

// One answer of the log target: header byte (0: reply 0x67, 1: 0x69), length, payload.
void AppendLogAnswer(Bytes& to, const Bytes& reply) {
  const Bytes payload = PayloadOf(reply);
  to.push_back(reply[4] == 0x67 ? 0x00 : 0x01);
  to.push_back(static_cast<uint8_t>(payload.size()));
  Append(to, payload);
}

// The log window's reads of the simulator's logs: a unit's window as the replies came,
// the same entries cut into short replies so that entries run across them, and the
// system window reading several units in turn (one reply of each unit per round, as the
// window asks them).
void WriteLogSeeds(CorpusWriter& corpus) {
  sim::SimManualClock clock;
  sim::SimSystem system(Options(false), clock);
  const std::vector<std::pair<int, uint8_t>> units = {{1, 0x01}, {2, 0x02}, {3, 0x03}, {21, 0xFA}};
  std::vector<std::vector<Bytes>> reads;
  for (const auto& [unit, address] : units) {
    reads.push_back(LogRead(system, address));
    const std::vector<Bytes>& replies = reads.back();
    if (replies.empty()) continue;
    Bytes input = {static_cast<uint8_t>(unit), replies[0][5], replies[0][6]};
    for (const Bytes& reply : replies) AppendLogAnswer(input, reply);
    corpus.Write("log_stream", input);

    Bytes entries;
    for (size_t i = 1; i < replies.size(); ++i) Append(entries, Bytes(replies[i].begin() + 9, replies[i].end() - 2));
    for (size_t cut : {5, 13}) {
      Bytes split = {static_cast<uint8_t>(unit), replies[0][5], replies[0][6]};
      AppendLogAnswer(split, replies[0]);
      uint16_t pointer = static_cast<uint16_t>(replies[0][5] << 8 | replies[0][6]);
      for (size_t at = 0; at < entries.size(); at += cut) {
        const size_t count = std::min(cut, entries.size() - at);
        pointer = static_cast<uint16_t>(pointer - count);
        const size_t remaining = entries.size() - at - count;
        Bytes payload = {static_cast<uint8_t>(pointer >> 8), static_cast<uint8_t>(pointer),
                         static_cast<uint8_t>(remaining >> 8), static_cast<uint8_t>(remaining)};
        payload.insert(payload.end(), entries.begin() + static_cast<std::ptrdiff_t>(at),
                       entries.begin() + static_cast<std::ptrdiff_t>(at + count));
        AppendLogAnswer(split, MakeFrame(kPcAddress, static_cast<uint8_t>(unit), 0x69, payload));
      }
      corpus.Write("log_stream", split);
    }
  }
  uint32_t mask = 0;
  for (const auto& [unit, address] : units) mask |= 1u << unit;
  Bytes input = {23, static_cast<uint8_t>(mask), static_cast<uint8_t>(mask >> 8), static_cast<uint8_t>(mask >> 16),
                 reads[0].empty() ? uint8_t{0} : reads[0][0][5], reads[0].empty() ? uint8_t{0} : reads[0][0][6]};
  for (size_t round = 0; round < 100; ++round) {
    for (const std::vector<Bytes>& replies : reads)
      if (round < replies.size()) AppendLogAnswer(input, replies[round]);
  }
  corpus.Write("log_stream", input);
}

// The information read's replies of an inverter module, the bypass and the three-phase
// controller, each after the module's id.
void WriteInfoSeeds(CorpusWriter& corpus) {
  const std::vector<std::pair<uint8_t, Bytes>> commands = {{0x01, {}},     {0x46, {}}, {0x48, {}}, {0x4A, {}},
                                                           {0x4C, {}},     {0x4E, {0x00}}, {0x75, {}}, {0x50, {}}};
  for (const auto& [threePhase, module, address] :
       {std::tuple{false, 1, 0x01}, std::tuple{false, 21, 0xFA}, std::tuple{true, 22, 0xF9}}) {
    sim::SimManualClock clock;
    sim::SimSystem system(Options(threePhase), clock);
    for (const auto& [command, payload] : commands) {
      for (const Bytes& reply : Replies(system, {MakeFrame(static_cast<uint8_t>(address), kPcAddress, command, payload)})) {
        Bytes input = {static_cast<uint8_t>(module)};
        Append(input, reply);
        corpus.Write("info_reply", input);
      }
    }
  }
}

// The simulator's update files: its demonstration file, and small ones of one and of
// three short segments.
void WriteUpdateSeeds(CorpusWriter& corpus) {
  corpus.Write("update_file", sim::DemoUpdateFile(1));
  const sim::SimLoaderOptions loader;
  const sim::SimLoaderSegment one{loader.memoryStart, Bytes(16, 0x5A)};
  corpus.Write("update_file", sim::LoaderUpdateFile("", loader.productCode, 0x0101, {one}));
  std::vector<sim::SimLoaderSegment> three;
  for (uint32_t i = 0; i < 3; ++i)
    three.push_back(sim::SimLoaderSegment{loader.memoryStart + i * 0x1000, Bytes(1 + 40 * i, static_cast<uint8_t>(i))});
  corpus.Write("update_file", sim::LoaderUpdateFile(ToCp1251("Прошивка 1.02"), loader.productCode, 0x0102, three));
}

// The parameter files the bars save, after the catalogue's number (0 inverter, 1 bypass,
// 2 system): empty, every slot holding a value, every other slot, a Cyrillic comment.
// Each is written only if loading and saving it again gives back its bytes, as it must
// for a file the program wrote.
void WriteParamSeeds(CorpusWriter& corpus) {
  const CatalogueDefinition* catalogues[] = {&InverterCatalogue(), &BypassCatalogue(), &SystemCatalogue()};
  for (uint8_t number = 0; number < 3; ++number) {
    for (int fill = 0; fill < 4; ++fill) {
      fuzz::FileBar bar(*catalogues[number]);
      bar.Catalogue().ForEach([&](int i, CParameterValue& value) {
        if (fill == 0 || (fill == 2 && i % 2 == 1)) return;
        const int raw = fill == 3 ? 0 : (i * 37 + fill) % 1000;
        value.SetLimits(static_cast<uint16_t>(raw), 0, 0xFFFF);
        value.ShowSystemValue();
      });
      bar.SetComment(fill == 3 ? "Щит 3, ввод А" : fill == 1 ? "seed" : "");
      const std::string saved = bar.Save();
      fuzz::FileBar again(*catalogues[number]);
      if (!again.Load(saved).error.empty() || again.Save() != saved) {
        std::fprintf(stderr, "kestrava-fuzz-seeds: a saved parameter file does not load back to its bytes\n");
        std::exit(1);
      }
      Bytes input = {number};
      input.insert(input.end(), saved.begin(), saved.end());
      corpus.Write("param_file", input);
    }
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
  kestrava::WriteLogSeeds(corpus);
  kestrava::WriteInfoSeeds(corpus);
  kestrava::WriteUpdateSeeds(corpus);
  kestrava::WriteParamSeeds(corpus);
  return 0;
}
