/*
 * Turns the collected figures into one JSON object, whose keys keep the order they are assigned
 * in, and reads the process's resident memory from the proc file system.
 */
#include "SoakFigures.h"

#include <cmath>
#include <fstream>

namespace kestrava::soak {

namespace {

nlohmann::ordered_json CountJson(const TransactionCount& count) {
  return nlohmann::ordered_json{{"completed", count.completed}, {"failed", count.failed}};
}

// Starts from an explicit object, so that an empty map gives {} and not null.
nlohmann::ordered_json MapJson(const std::map<std::string, uint64_t>& counts) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [text, count] : counts) object[text] = count;
  return object;
}

}  // namespace

nlohmann::ordered_json FiguresJson(const SoakFigures& figures) {
  nlohmann::ordered_json json;
  // Rounded to the nearest whole second: 59.6 becomes 60.
  json["seconds"] = std::lround(figures.seconds);
  json["cycles"] = figures.cycles;
  json["state"] = figures.state;
  json["parameter_read"] = CountJson(figures.parameterRead);
  json["parameter_set"] = CountJson(figures.parameterSet);
  json["sets_confirmed"] = figures.setsConfirmed;
  json["sets_mismatched"] = figures.setsMismatched;
  json["info"] = CountJson(figures.info);
  json["log_read"] = CountJson(figures.logRead);
  json["log_rows"] = figures.logRows;
  json["log_restarts"] = figures.logRestarts;
  json["states_entered"] = MapJson(figures.statesEntered);
  json["messages"] = MapJson(figures.messages);
  json["rss_kb"] = figures.rssKb;
  return json;
}

// Walks the file word by word and takes the number that follows "VmRSS:". If the file cannot be
// opened, the loop never runs and 0 is returned.
long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
  }
  return 0;
}

}  // namespace kestrava::soak
