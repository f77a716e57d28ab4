#pragma once
// CParameterBar: the command bar of one parameter window and the object behind it. It
// owns the window's catalogue, moves its values between the controls and one module of
// the power system with the read, read-defaults and set transactions (one request at a
// time through the link engine, driven by WM_PARAMETER_REPLY), saves and loads
// parameter files, and keeps the sheet's caption, status line and buttons up to date.
// The three windows are CInverterParameterBar, CBypassParameterBar and
// CSystemParameterBar, which differ in how they choose the module they talk to.
//
// The screen is reached through ParameterBarView and the catalogue's controls; message
// boxes and file dialogs through Prompt, whose caption is the window's title. UI
// thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ModuleNames.h"
#include "app/Prompt.h"
#include "app/StringTable.h"
#include "link/Frame.h"
#include "link/LinkClient.h"
#include "link/LinkTypes.h"
#include "monitor/ParameterBarHooks.h"
#include "monitor/ParameterDescriber.h"
#include "params/ParameterBarView.h"
#include "params/ParameterCatalogue.h"

namespace kestrava {

class CLinkEngine;
class CMainDialog;
class PasswordAccess;
struct ConnectionSettings;

enum class BarState : int {
  NoLink = 0,
  AwaitLink = 1,
  Ready = 2,
  RereadAfterDefaults = 3,
  SilentRead = 4,
  UserRead = 5,
  DefaultsRead = 6,
  ReadBeforeSet = 7,
  SetChanged = 8,
  SetAll = 9,
  PasswordChange = 10,
};

enum class ValuesStatus : int { NotRead = 0, Consistent = 1, Modified = 2, OutOfRange = 3 };

const char* BarStateName(BarState state);
const char* ValuesStatusName(ValuesStatus status);

// What a bar is given; every reference must outlive the bar.
struct ParameterBarContext {
  UiQueue& queue;
  CLinkEngine& engine;
  CMainDialog& main;  // the system model's queries
  const ConnectionSettings& settings;
  PasswordAccess& password;
  Prompt& prompt;
};

class CParameterBar : public LinkClient, public ParameterBarHooks, public ParameterDescriber, public ParameterValueOwner {
 public:
  static constexpr int kReadRetries = 3;  // a read gives up after the fourth failure
  static constexpr int kSetRetries = 4;   // a set after the fifth
  static constexpr int kSystemSetExtraMs = 800;

  // Clears the password block of the last set and the reply buffer.
  ~CParameterBar() override;

  // Attaches the window; null goes back to the bar's own PlainBarView. The view gets
  // the current caption, status line, comment and buttons at once. `view` must outlive
  // the bar or be detached first.
  void AttachView(ParameterBarView* view);

  // ParameterBarHooks: the main window's news of the link.
  void OnConnecting() override;
  void OnLinkReady(bool readParameters) override;
  void OnLinkDown() override;
  void OnLinkClosed() override;
  void UpdateTitle() override;
  void ShowSheet() override;

  // The bar's buttons.
  void OnReadButton();
  void OnReadDefaultsButton();
  void OnSetButton();
  void OnOpenButton();  // asks for a file, then LoadParameterFile
  void OnSaveButton();  // asks for a file, then SaveParameterFile
  void OnHideButton();

  // Saves the controls to `path` or loads them from it as "Сохранить как" and
  // "Открыть" do once the file is chosen (allowed in NoLink and Ready; false
  // otherwise). Failures are shown through the prompt; true when the file was written
  // or accepted.
  bool SaveParameterFile(const std::string& path);
  bool LoadParameterFile(const std::string& path);

  // WM_PARAMETER_REPLY.
  void OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) override;

  bool DescribeParameter(int index, int rawValue, std::string* name, std::string* valueText) const override;

  // ParameterValueOwner.
  void ShowInfo(CParameterValue* value, const std::string& text) override;
  void ClearInfo(CParameterValue* value) override;
  void OnEntryChanged() override;

  BarState State() const { return state_; }
  ValuesStatus Status() const { return valuesStatus_; }
  int Target() const { return target_; }
  const std::string& Caption() const { return caption_; }
  const std::string& WindowTitle() const { return Text(catalogue_.Definition().windowTitle); }
  const ParameterCatalogue& Catalogue() const { return catalogue_; }
  const std::string& LastPath() const { return lastPath_; }
  std::string CommentText() const { return view_->CommentText(); }
  void SetCommentText(const std::string& text) { view_->SetCommentText(text); }
  // The module that receives set requests for `moduleId`.
  virtual int WireTarget(int moduleId) const = 0;

  // What "Установить параметры" would do with the controls as they are, without sending
  // anything: the names of the known parameters whose entries the set refuses (each
  // followed by a line feed; empty when it would go on), and the slots it would send,
  // in order (every known one when the wire target's parameter memory is faulty, else
  // the changed ones).
  std::string UnacceptableNames() const;
  std::vector<int> SlotsToSend() const;
  // The inverter window's lines of changes that may switch outputs off, which it asks
  // about before a set; empty when there are none and for the other windows.
  virtual std::string ChangeWarningLines() const { return std::string(); }

 protected:
  CParameterBar(const ParameterBarContext& context, const CatalogueDefinition& definition);
  // The end of the derived constructor: every value known and released, the title.
  void InitialiseSheet();

  // Chooses the target; `messageId` (0: none) is the question asked when the user
  // must confirm it. False when there is none or the user declined.
  virtual bool SelectTarget(StringId messageId) = 0;
  // The inverter window's warning before a set; the others always go on.
  virtual bool ConfirmChanges() { return true; }
  // Every WM_PARAMETER_REPLY while the state is PasswordChange (the system window's
  // password change, whose procedure queues its own requests and matches their tags).
  virtual void OnPasswordChangeReply(uint32_t /*wParam*/, uint8_t* /*frame*/) {}
  // The common part of the title and the buttons.
  void UpdateTitleAndButtons();

  // For the derived bars and the password change that runs on the system bar.
  CMainDialog& Main() const { return main_; }
  CLinkEngine& Engine() const { return engine_; }
  Prompt& Prompter() const { return prompt_; }
  PasswordAccess& Password() const { return password_; }
  ParameterBarView& View() const { return *view_; }
  void SetTarget(int target) { target_ = target; }
  void SetStatus(ValuesStatus status) { valuesStatus_ = status; }
  void SetState(BarState state) { state_ = state; }
  void SetOperationText(StringId text) { operationText_ = Text(text); }
  void SetOperationText(const std::string& text) { operationText_ = text; }
  // Every value frozen and the status line cleared.
  void FreezeAll();
  void UnfreezeAll();
  // Back to NoLink without a target.
  void Reset();
  void RecomputeStatus();
  // Starts a read in the current state (its command follows the state).
  void StartRead();
  // A message box with the window's title as caption.
  PromptAnswer Tell(const std::string& text, PromptIcon icon, PromptButtons buttons = PromptButtons::Ok);
  // Queues `frame` (its destination the plain bus address) with this bar as the
  // requester of WM_PARAMETER_REPLY; keeps and returns the tag.
  uint8_t QueueRequest(uint8_t* frame, int timeoutMs, int priority = 0);
  const ConnectionSettings& Settings() const { return settings_; }
  uint8_t OutstandingTag() const { return tag_; }

 private:
  // The read and defaults buttons: in Ready with a target, the read in `state`.
  void StartUserRead(StringId question, StringId operation, BarState state);
  void OnParameterReply(uint32_t wParam, uint8_t* frame);
  void OnReadReply(ReplyStatus status, uint8_t* frame);
  void OnSetReply(ReplyStatus status, uint8_t* frame);
  void QueueRead();
  void ReadFinished();
  void StartSet();
  void ContinueSet();
  void AdvanceToSend();
  // Whether a set in `state` sends `value`.
  static bool SendsValue(const CParameterValue* value, BarState state);
  void SendParameter();
  void SetFinished();
  void LinkLost();
  bool FileOperationAllowed() const;
  int ReadTimeout() const;
  int SetTimeout() const;

  CLinkEngine& engine_;
  CMainDialog& main_;
  const ConnectionSettings& settings_;
  PasswordAccess& password_;
  Prompt& prompt_;
  PlainBarView plainView_;
  ParameterBarView* view_ = &plainView_;
  ParameterCatalogue catalogue_;

  BarState state_ = BarState::NoLink;
  ValuesStatus valuesStatus_ = ValuesStatus::NotRead;
  int index_ = 0;
  int retries_ = 0;
  int setCount_ = 0;
  int target_ = -1;
  std::string titleSuffix_;
  std::string operationText_;
  std::string caption_;
  std::string statusLine_;
  std::string lastPath_;
  CParameterValue* shownValue_ = nullptr;
  uint8_t request_[18] = {};
  uint8_t reply_[kReplyBufferSize] = {};
  uint8_t tag_ = 0;
};

}  // namespace kestrava
