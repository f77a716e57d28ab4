#pragma once
// The figures of a soak run: poll cycles, the transactions of every loop by kind
// (completed and failed), the link states entered, the message boxes shown and the
// driver's resident memory, as one JSON object. Plain data.

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrava::soak {

struct TransactionCount {
  uint64_t completed = 0;
  uint64_t failed = 0;
};

struct SoakFigures {
  double seconds = 0;
  uint32_t cycles = 0;
  std::string state;  // the link state shown now
  TransactionCount parameterRead;
  TransactionCount parameterSet;
  uint64_t setsConfirmed = 0;   // completed sets whose value the following read showed
  uint64_t setsMismatched = 0;  // completed sets the following read contradicted
  TransactionCount info;
  TransactionCount logRead;     // one unit's log read up to its head, or a failed request
  uint64_t logRows = 0;         // rows in the log window's list now
  uint64_t logRestarts = 0;     // "Читать снова" pressed after the window stopped
  std::map<std::string, uint64_t> statesEntered;
  std::map<std::string, uint64_t> messages;
  long rssKb = 0;
};

// The figures as one JSON object with keys in a fixed order.
nlohmann::ordered_json FiguresJson(const SoakFigures& figures);

// The resident memory of this process in kB (VmRSS), 0 if it cannot be read.
long ResidentKb();

}  // namespace kestrava::soak
