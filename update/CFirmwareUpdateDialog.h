#pragma once
// CFirmwareUpdateDialog: the logic of the update window. It loads a firmware update file
// into one module: asks a module in normal operation to prepare and to switch to its
// loader, sends the file's records segment by segment to the update address, follows the
// loader's answers (erasing, record taken, segment complete, errors), offers a retry
// after the errors that allow one and restarts the module into its new firmware.
// Only what the module confirmed counts: the update is reported done only after the
// loader has taken the last record of the last segment and reported its firmware
// complete.
//
// It is the requester of its own transactions (WM_UPDATE_REPLY), with at most one
// outstanding; the main window's polling goes on meanwhile. The screen is reached only
// through FirmwareUpdateView (attached by OnInitDialog), questions and messages through
// the Prompt. UI thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/Prompt.h"
#include "app/StringTable.h"
#include "link/ConnectionSettings.h"
#include "link/Frame.h"
#include "link/LinkClient.h"
#include "monitor/FirmwareUpdateHooks.h"
#include "update/FirmwareUpdateView.h"
#include "update/UpdateFile.h"

namespace kestrava {

class CLinkEngine;
class CMainDialog;
class PasswordAccess;

// The step of the procedure, by the request sent in it.
enum class UpdateState : int {
  Idle = 0,          // no procedure runs
  Prepare = 1,       // 0x6E to the module in normal operation
  EnterLoader = 2,   // 0x03 to the module in normal operation
  StartSegment = 3,  // 0x0A to the update address
  Program = 4,       // 0x0C with the current record, 0x0B at the segment's terminator; priority 8
  Erasing = 5,       // as Program, priority 0, while the loader erases
  Cancelling = 6,    // nothing new; the procedure ends at the next result
  Restart = 7,       // 0x0D to the update address
};

class CFirmwareUpdateDialog : public LinkClient, public FirmwareUpdateHooks {
 public:
  // Milliseconds of a free-running tick count; only differences are used.
  using TickClock = std::function<uint32_t()>;

  static constexpr int kResendLimit = 10;

  // Every reference must outlive the window. `settings` gives the time-out T at the
  // moment each request is queued. An empty `clock` selects the steady clock.
  CFirmwareUpdateDialog(UiQueue& queue, CLinkEngine& engine, const ConnectionSettings& settings,
                        CMainDialog& mainDialog, PasswordAccess& password, Prompt& prompt, TickClock clock = {});
  // Clears the request buffer, which may hold a password block (as every end of a
  // procedure does).
  ~CFirmwareUpdateDialog() override;

  // Attaches `view` (which must outlive the window), sets the texts and hides it.
  void OnInitDialog(FirmwareUpdateView& view);

  // FirmwareUpdateHooks, called by the main window.
  void OpenFor(int moduleId) override;
  void Refresh() override;
  bool IsIdle() const override { return state_ == UpdateState::Idle; }
  void Restore() override;

  // Handlers called by the view.
  void OnStartUpdate();  // "Обновление"
  void OnRestart();      // "Перезапуск модуля"
  void OnCancel();       // "Отмена"
  void OnHide();         // "Скрыть", the close box and Escape: the procedure goes on
  void OnOk() {}         // Enter does nothing

  void OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) override;

  // State, for the command-line tool and tests.
  UpdateState State() const { return state_; }
  int Module() const { return module_; }
  int Progress() const { return progress_; }
  int ProgressMaximum() const { return progressMaximum_; }
  const std::string& StatusText() const { return statusText_; }
  bool Visible() const { return visible_; }
  const UpdateFile& File() const { return file_; }
  // Records of the file the module has taken so far (those of the segment being
  // programmed included).
  size_t RecordsTaken() const;
  // True from the module's confirmation of the last segment until the next procedure.
  bool Succeeded() const { return succeeded_; }
  // The request buffer, for tests that check that no password block stays in it.
  const std::array<uint8_t, 48>& RequestBuffer() const { return request_; }

 private:
  void StartProcedure();
  bool ChooseAndLoadFile();
  void EndProcedure();
  void SendRequest();
  void Resend();
  void SwitchToUpdateAddress();
  void HandleReplyCode(uint8_t code, uint8_t handledTag);
  void HandleProgramReply(uint8_t code, uint8_t handledTag);
  void HandleSegmentComplete(uint8_t code, uint8_t handledTag);
  void Fail(uint8_t handledTag, StringId message, bool retryOffered);
  void Finish(std::optional<StringId> message, bool retryOffered);
  bool Advance();
  bool AtTerminator() const;
  void SetProgress(size_t value);
  std::string EraseText() const;
  void RefreshBoth();

  CLinkEngine& engine_;
  const ConnectionSettings& settings_;
  CMainDialog& mainDialog_;
  PasswordAccess& password_;
  Prompt& prompt_;
  TickClock clock_;
  FirmwareUpdateView* view_ = nullptr;

  int module_ = -1;
  int savedModule_ = -1;
  UpdateState state_ = UpdateState::Idle;
  int resendCount_ = 0;
  uint8_t tag_ = 0;
  std::array<uint8_t, 48> request_{};
  std::array<uint8_t, kReplyBufferSize> reply_{};
  std::string filePath_;
  UpdateFile file_;
  size_t segmentStart_ = 0;
  size_t currentRecord_ = 0;
  size_t recordsBeforeSegment_ = 0;  // records of the segments before segmentStart_
  uint32_t eraseStart_ = 0;
  std::string caption_;

  int progress_ = 0;
  int progressMaximum_ = 0;
  std::string statusText_;
  bool visible_ = false;
  bool succeeded_ = false;
};

}  // namespace kestrava
