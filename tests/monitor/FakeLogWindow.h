/*
 * Each window writes into a LogCalls it only refers to, so the counts can still be read after the
 * window is gone. The factory owns one such record per module id and must therefore outlive the
 * windows it makes. A test looks at the list of created ids to see what was opened, and at the
 * record for what each window was told.
 */
#pragma once
// An event log window stand-in that records the main window's calls, and the factory
// that makes them. UI thread only.

#include <memory>
#include <string>
#include <vector>

#include "monitor/EventLogWindowHooks.h"

namespace kestrava::test {

struct LogCalls {
  int refresh = 0;
  int resume = 0;
  int present = 0;
  int linkLost = 0;
  int close = 0;
  int ticks = 0;
  std::vector<std::string> statuses;  // "<module> <head> <identification>"
  std::vector<int> lost;
};

class FakeLogWindow : public EventLogWindowHooks {
 public:
  explicit FakeLogWindow(LogCalls& calls) : calls_(calls) {}
  void Refresh() override { ++calls_.refresh; }
  void ResumeIfStopped() override { ++calls_.resume; }
  void Present() override { ++calls_.present; }
  void OnLinkLost() override { ++calls_.linkLost; }
  void Close() override { ++calls_.close; }
  void Tick() override { ++calls_.ticks; }
  void OnModuleStatus(int moduleId, uint16_t logHead, const std::string& identification) override {
    calls_.statuses.push_back(std::to_string(moduleId) + " " + std::to_string(logHead) + " " + identification);
  }
  void OnModuleLost(int moduleId) override { calls_.lost.push_back(moduleId); }

 private:
  LogCalls& calls_;
};

class FakeLogFactory : public EventLogWindowFactory {
 public:
  std::unique_ptr<EventLogWindowHooks> Create(int moduleId) override {
    created.push_back(moduleId);
    return std::make_unique<FakeLogWindow>(calls[moduleId]);
  }
  std::vector<int> created;
  // Indexed directly by module id, so Create needs an id from 0 to 25. A second window for the
  // same id adds to the same counts.
  LogCalls calls[26];
};

}  // namespace kestrava::test
