#pragma once
// Stand-ins for the parameter bars, the password window, the module control window and
// the update window that write every call the main window makes into one shared
// journal, so that a test sees the calls of all of them in their order. UI thread only.

#include <string>
#include <vector>

#include "monitor/FirmwareUpdateHooks.h"
#include "monitor/ModuleControlHooks.h"
#include "monitor/ParameterBarHooks.h"
#include "monitor/PasswordWindowHooks.h"

namespace kestrava::test {

using Journal = std::vector<std::string>;

class FakeBar : public ParameterBarHooks {
 public:
  FakeBar(std::string name, Journal& journal) : name_(std::move(name)), journal_(journal) {}
  void OnConnecting() override { Note("OnConnecting"); }
  void OnLinkReady(bool readParameters) override { Note(readParameters ? "OnLinkReady(read)" : "OnLinkReady"); }
  void OnLinkDown() override { Note("OnLinkDown"); }
  void OnLinkClosed() override { Note("OnLinkClosed"); }
  void UpdateTitle() override { Note("UpdateTitle"); }
  void ShowSheet() override { Note("ShowSheet"); }

 private:
  void Note(const std::string& call) { journal_.push_back(name_ + "." + call); }
  std::string name_;
  Journal& journal_;
};

class FakePasswordWindow : public PasswordWindowHooks {
 public:
  explicit FakePasswordWindow(Journal& journal) : journal_(journal) {}
  void OpenForEntry() override { journal_.push_back("password.OpenForEntry"); }
  void ForgetPassword() override { journal_.push_back("password.ForgetPassword"); }

 private:
  Journal& journal_;
};

class FakeModuleControl : public ModuleControlHooks {
 public:
  explicit FakeModuleControl(Journal& journal) : journal_(journal) {}
  void OpenFor(int moduleId) override { journal_.push_back("control.OpenFor(" + std::to_string(moduleId) + ")"); }
  void Refresh() override { journal_.push_back("control.Refresh"); }

 private:
  Journal& journal_;
};

class FakeFirmwareUpdate : public FirmwareUpdateHooks {
 public:
  explicit FakeFirmwareUpdate(Journal& journal) : journal_(journal) {}
  void OpenFor(int moduleId) override { journal_.push_back("update.OpenFor(" + std::to_string(moduleId) + ")"); }
  void Refresh() override { journal_.push_back("update.Refresh"); }
  bool IsIdle() const override { return idle; }
  void Restore() override { journal_.push_back("update.Restore"); }

  bool idle = true;

 private:
  Journal& journal_;
};

}  // namespace kestrava::test
