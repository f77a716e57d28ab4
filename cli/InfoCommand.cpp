/*
 * Reads a module's information and prints it as text or as one JSON object. Run keeps a copy of
 * each reply frame as it is observed, and the output step then renders the whole collection. Both
 * renderings work from the same raw frames, in which byte 1 holds the length and byte 4 the kind
 * of reply.
 */
#include "cli/InfoCommand.h"

#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/ByteHelpers.h"
#include "cli/CliOptions.h"
#include "cli/ConsoleSession.h"
#include "cli/JsonLine.h"
#include "cli/ModuleCommandRun.h"
#include "cli/TerminalText.h"
#include "service/ModuleInfoText.h"

namespace kestrava {

namespace {

using Frame = std::vector<uint8_t>;

// The payload starts right after the kind byte at index 4. In the time-since-start replies the
// counter begins here and the diagnostic words at index 10.
constexpr size_t kTextOffset = 5;
constexpr size_t kUptimeWordsOffset = 10;

// The information as the window shows it, every text the module sent made safe for the
// terminal, with LF line breaks.
std::string InformationText(int module, const std::vector<Frame>& replies) {
  // TerminalText is applied to the module's own texts while each reply is rendered;
  // TerminalMessage then treats the assembled text as a whole.
  std::string text = InfoHeaderText(module);
  for (const Frame& reply : replies) text += InfoReplyText(reply.data(), TerminalText);
  return TerminalMessage(text);
}

// The same information as one JSON object: the module's texts as texts, its counters and
// words as numbers.
//   {"module": 2, "name": "Модуль 2", "identification": "...", "revision": 3,
//    "firmware": "...", "maker": "...", "setting": "...", "electrical": "...",
//    "extensions": [{"position": 0, "name": "Параллель"}], "running_hours": 10000,
//    "since_start_s": 3723.4, "since_start": "1:02:03.4", "diagnostic_words": [1, 2]}
// "setting" is null for the bypass, which has none; "running_hours" is null when the
// module does not keep its running time.
nlohmann::ordered_json InformationJson(int module, const std::vector<Frame>& replies) {
  nlohmann::ordered_json document;
  document["module"] = module;
  document["name"] = ModuleName(module, kNameFull);
  document["identification"] = nullptr;
  document["revision"] = nullptr;
  // Set to null beforehand so that these keys are present, in this order, even when no reply fills
  // them. The since_start keys and diagnostic_words are not preset and appear only when a reply
  // carries them.
  for (const char* key : {"firmware", "maker", "setting", "electrical"}) document[key] = nullptr;
  document["extensions"] = nlohmann::ordered_json::array();
  document["running_hours"] = nullptr;
  for (const Frame& frame : replies) {
    const uint8_t* reply = frame.data();
    // Equals the frame's size, since Run copied exactly this many bytes.
    const int length = reply[1];
    switch (reply[4]) {
      case 0x02:
        // This reply has the revision at index 5, so its text starts one byte later than in the
        // others.
        document["identification"] = InfoTextField(reply, 6);
        document["revision"] = reply[5];
        break;
      case 0x47: document["firmware"] = InfoTextField(reply, kTextOffset); break;
      case 0x49: document["maker"] = InfoTextField(reply, kTextOffset); break;
      case 0x4B: document["setting"] = InfoTextField(reply, kTextOffset); break;
      case 0x4D: document["electrical"] = InfoTextField(reply, kTextOffset); break;
      case 0x4F:
        // A zero byte marks an extension as listed, and its place gives the position. The bound
        // leaves the last two bytes of the frame out: with length 12, i runs from 0 to 4 and reads
        // bytes 5 to 9.
        for (int i = 0; i + 7 < length; ++i)
          if (reply[kTextOffset + static_cast<size_t>(i)] == 0)
            document["extensions"].push_back({{"position", i}, {"name", InfoExtensionName(i)}});
        break;
      case 0x76: document["running_hours"] = WholeHours(InfoCounter(reply + 10)); break;
      // These three kinds share one layout; if several arrive, the last one overwrites the values
      // of the earlier ones.
      case 0x51:
      case 0x52:
      case 0x78: {
        const uint64_t counter = InfoCounter(reply + kTextOffset);
        // Counted in whole tenths first, so 37234 tenths become 3723.4.
        document["since_start_s"] = static_cast<double>(WholeTenths(counter)) / 10.0;
        document["since_start"] = TimeSinceStart(counter);
        nlohmann::ordered_json words = nlohmann::ordered_json::array();
        // Ten bytes precede the words and two follow them: length 16 gives (16 - 12) / 2 = 2
        // words, at bytes 10 and 12. A length below 14 gives an empty array.
        for (int i = 0; i < (length - 12) / 2; ++i) words.push_back(GetU16BE(reply + kUptimeWordsOffset + 2 * i));
        document["diagnostic_words"] = words;
        break;
      }
      default: break;
    }
  }
  return document;
}

class InfoCommand : public Subcommand {
 public:
  const char* Name() const override { return "info"; }
  const char* Usage() const override {
    return "info --port NAME --module 0-20|bypass|controller [--json] [--baud B] [--timeout MS] [--phase 0-3]";
  }
  const char* Summary() const override { return "read and print a module's information"; }

  // CLI11 keeps pointers to these members, so the command object must stay in place until the
  // parse is over.
  void AddOptions(CLI::App& app) override {
    link_.AddTo(app);
    AddTextOption(app, "--module", &moduleText_, "N",
                  "inverter module 1 .. 20, bypass, controller (the three-phase controller) or 0 (off the bus)");
    AddFlag(app, "--json", &json_, "print one JSON object: the texts as texts, counters and words as numbers");
  }

  bool CheckOptions(std::string* error) override {
    if (!link_.Check(error)) return false;
    return ParseModuleOption(moduleText_, ModuleChoice{true, true, true}, &module_, error);
  }

  int Run() override {
    std::vector<Frame> replies;
    // The last function passed installs the observer that fills `replies`, and the one before it
    // prints them. Both hold the local vector by reference, so neither may be called after Run
    // returns.
    return RunModuleCommand(
        Name(), link_, nullptr, module_, &CModuleControlDialog::OnInformation,
        [&](ConsoleSession&) {
          const std::string out =
              json_ ? JsonLine(InformationJson(module_, replies)) + "\n" : InformationText(module_, replies);
          std::fputs(out.c_str(), stdout);
          std::fflush(stdout);
        },
        [&](ConsoleSession& session) {
          // Each frame is copied because the observer gets only a pointer, while the output needs
          // all frames later.
          session.Core().ModuleControl().ObserveInformation(
              [&](const uint8_t* reply) { replies.emplace_back(reply, reply + reply[1]); });
        });
  }

 private:
  LinkOptions link_;
  OptionText moduleText_;
  bool json_ = false;
  int module_ = -1;
};

}  // namespace

std::unique_ptr<Subcommand> MakeInfoCommand() { return std::make_unique<InfoCommand>(); }

}  // namespace kestrava
