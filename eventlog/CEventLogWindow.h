#pragma once
// CEventLogWindow: the logic of one event log window, for a single unit (0 .. 22) or for
// the system (25), whose window reads the logs of units 0 .. 22 side by side. It reads
// each log from its head backwards with the log header (0x66) and log data (0x68)
// requests, one request outstanding at a time, hands every complete entry to its event
// list, and keeps tracing new entries as the main window's status polls report new head
// pointers. It asks its questions through the Prompt and writes the list as a text file.
// A read that would never end (a module whose remaining count stops falling, or that
// hands over more entries than a log can hold) is given up with a message, so that
// neither the requests nor the list go on without bound.
//
// The main window's table owns an open window; a window that closes takes itself out of
// the table and is released through the discard callback once it is destroyed (never
// inside one of its own handlers). The view is attached once, before Initialise.
// UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "eventlog/EventDescription.h"
#include "eventlog/EventLogList.h"
#include "eventlog/EventLogView.h"
#include "eventlog/ModuleLogReader.h"
#include "link/ConnectionSettings.h"
#include "link/Frame.h"
#include "link/LinkClient.h"
#include "monitor/EventLogWindowHooks.h"

namespace kestrava {

class CLinkEngine;
class CMainDialog;
class LogClock;
class Prompt;

enum class LogWindowState {
  StopRequested = 0,
  Stopped = 1,
  Requesting = 2,
  Waiting = 3,
  ClosingWindow = 4,
  CloseAfterSave = 5,
};

class CEventLogWindow : public LinkClient, public EventLogWindowHooks {
 public:
  static constexpr int kSystemReaders = 23;  // units 0 .. 22
  static constexpr int kMinimumWidth = 540;
  static constexpr int kMinimumHeight = 120;

  // What a window needs of the program; every reference must outlive the window.
  struct Services {
    UiQueue* queue = nullptr;
    CLinkEngine* engine = nullptr;
    const ConnectionSettings* settings = nullptr;  // the time-out T
    CMainDialog* mainDialog = nullptr;             // may be null (no table, no NoteAnswered)
    Prompt* prompt = nullptr;
    const LogClock* clock = nullptr;
    std::string* lastSavePath = nullptr;           // the save dialog's path, shared by all windows
    ParameterDescribers describers;
    // Takes the window once it is destroyed and releases it later; may be empty.
    std::function<void(std::unique_ptr<EventLogWindowHooks>)> discard;
  };

  CEventLogWindow(int moduleId, const Services& services);
  ~CEventLogWindow() override;

  // Attaches the view (owned by the window from now on) and starts the window: title,
  // buttons, and a first Restart.
  void Initialise(std::unique_ptr<EventLogView> view);

  // EventLogWindowHooks, called by the main window.
  void Refresh() override;
  void ResumeIfStopped() override;
  void Present() override;
  void OnLinkLost() override;
  void Close() override;
  void Tick() override;
  void OnModuleStatus(int moduleId, uint16_t logHead, const std::string& identification) override;
  void OnModuleLost(int moduleId) override;

  // The buttons and the close box.
  void OnReadAgain();
  void OnStop();
  void OnCloseButton();
  void OnSave();

  // WM_LOG_REPLY results.
  void OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) override;

  // Clears the list and resets every reader; nothing is sent until status reports come.
  void Restart();

  int ModuleId() const { return moduleId_; }
  bool IsSystemWindow() const { return moduleId_ == kSystemId; }
  LogWindowState State() const { return state_; }
  const std::string& Title() const { return title_; }
  const std::string& BaseTitle() const { return baseTitle_; }
  const EventLogList& List() const { return list_; }
  // The reader of `unit` (any unit in the system window, the window's own unit otherwise),
  // or null.
  const ModuleLogReader* Reader(int unit) const;
  bool Destroyed() const { return destroyed_; }

  // The text file of the list as "Сохр. как текст" writes it (code page 1251, CR LF).
  std::string ExportText() const;
  // Writes ExportText to `path` through the program's file writer; a failure is
  // reported through the prompt and returns false.
  bool SaveTextFile(const std::string& path);

 private:
  static constexpr int kSystemId = 25;

  int Slot() const { return IsSystemWindow() ? current_ : 0; }
  int UnitOfSlot(int slot) const { return IsSystemWindow() ? slot : moduleId_; }
  ModuleLogReader* ReaderOf(int unit);
  void IssueNext();
  void HandleFailure();
  void HandleHeader(const uint8_t* reply, uint8_t handledTag);
  void HandleData(const uint8_t* reply, uint8_t handledTag);
  void Destroy();
  uint32_t ActiveSet() const;
  bool LinkUp() const;

  const int moduleId_;
  Services services_;
  std::unique_ptr<EventLogView> view_;
  std::string baseTitle_;
  std::string title_;
  std::vector<ModuleLogReader> readers_;
  EventLogList list_;
  uint8_t request_[19] = {};
  uint8_t reply_[kReplyBufferSize] = {};
  uint8_t tag_ = 0;
  int current_ = -1;
  LogWindowState state_ = LogWindowState::Waiting;
  bool saveDialogOpen_ = false;
  bool destroyed_ = false;
  std::unique_ptr<EventLogWindowHooks> self_;  // held from Close until destroyed
};

}  // namespace kestrava
