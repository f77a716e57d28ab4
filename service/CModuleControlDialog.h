#pragma once
// CModuleControlDialog: the logic of the module control window. It sends the service
// commands to the module selected in the main window: connect or disconnect the output
// of one inverter module or (at the system, 25) of all of them, make a module identify
// itself, and read the module's information, whose text the module information window
// then shows. Output commands carry the password block in force; a module that wants
// the password answers 0x45 and the password window opens. A failed exchange is sent
// again, at most five times per command (for an information read five failures in all),
// then "Ошибка связи" ends it.
//
// Modeless and long-lived; hidden while the link is down, and a command goes on while
// the window is hidden. At most one command, and one request, under way. It is the
// requester of its frames (WM_MODULE_COMMAND_REPLY). The screen is reached only through
// the attached view, which may be missing. UI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "link/Frame.h"
#include "link/LinkClient.h"
#include "monitor/ModuleControlHooks.h"
#include "service/ModuleCommandFrame.h"
#include "service/ModuleControlDialogView.h"

namespace kestrava {

class CLinkEngine;
class CMainDialog;
class CModuleInfoDialog;
class PasswordAccess;
class Prompt;
struct ConnectionSettings;

class CModuleControlDialog : public LinkClient, public ModuleControlHooks {
 public:
  static constexpr int kPriority = 3;
  static constexpr int kMaxResends = 4;

  // How the last command ended, for the command-line tool and tests.
  enum class Outcome {
    None,              // none ended yet
    Confirmed,         // the system confirmed it (an information read: its text is shown)
    Refused,           // the system answered with a refusal or an error; its text was shown
    PasswordRequired,  // 0x45: the password window was opened
    LinkError,         // "Ошибка связи"
    NotAsked,          // the question was answered Cancel, or the link was lost meanwhile
  };

  // Every reference must outlive the window.
  CModuleControlDialog(UiQueue& queue, CLinkEngine& engine, const ConnectionSettings& settings, const CMainDialog& main,
                       PasswordAccess& password, CModuleInfoDialog& info, Prompt& prompt);
  // The password block's bytes of the request buffer are zeroed, as they are whenever a
  // command has ended.
  ~CModuleControlDialog() override;

  // The view (non-owning; null detaches). Attaching refreshes it, hidden.
  void AttachView(ModuleControlDialogView* view);

  // Main window: open for `moduleId` (shows and raises the window), refresh.
  void OpenFor(int moduleId) override;
  void Refresh() override;

  // Handlers called by the view.
  void OnConnectOutput();
  void OnDisconnectOutput();
  void OnIdentify();
  void OnInformation();
  void OnClearLog();  // the button is never shown; only refreshes
  void OnHide();      // "Скрыть", the close box and Escape

  void OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) override;

  int SelectedModule() const { return selected_; }
  int TargetModule() const { return target_; }
  CommandStep Step() const { return step_; }
  int ResendCount() const { return resends_; }
  Outcome LastOutcome() const { return outcome_; }
  const std::string& Title() const { return title_; }
  bool IsShown() const { return shown_; }
  // Sees every reply an information read accepts, in order, before its piece is added
  // (the command-line tool's JSON); the frame is valid only during the call. Empty: none.
  void ObserveInformation(std::function<void(const uint8_t* reply)> observer) {
    informationObserver_ = std::move(observer);
  }
  // The request buffer (15 bytes), for tests that check what it keeps.
  const uint8_t* RequestBuffer() const { return request_; }

 private:
  bool CanStart() const;
  void StartOutputCommand(CommandStep step);
  void Send();
  void HandleReply(uint8_t tag, const uint8_t* reply);
  bool HandleOutputReply(uint8_t tag, uint8_t code);
  bool HandleInformationReply(uint8_t tag, const uint8_t* reply);
  void Advance(uint8_t tag, const uint8_t* reply, const std::string& piece, CommandStep next);
  void Finish(uint8_t tag, Outcome outcome, const std::string& message);
  void PasswordRequired(uint8_t tag);
  void ResendOrGiveUp();
  void BackToIdle(Outcome outcome);
  void WipeRequestBlock();

  CLinkEngine& engine_;
  const ConnectionSettings& settings_;
  const CMainDialog& main_;
  PasswordAccess& password_;
  CModuleInfoDialog& info_;
  Prompt& prompt_;
  ModuleControlDialogView* view_ = nullptr;

  int selected_ = -1;
  int target_ = -1;
  CommandStep step_ = CommandStep::Idle;
  int resends_ = 0;
  uint8_t tag_ = 0;
  Outcome outcome_ = Outcome::None;
  std::string infoText_;
  std::function<void(const uint8_t* reply)> informationObserver_;
  std::string caption_;
  std::string title_;
  bool shown_ = false;
  uint8_t request_[kModuleCommandFrameSize] = {};
  uint8_t reply_[kReplyBufferSize] = {};
};

}  // namespace kestrava
