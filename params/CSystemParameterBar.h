#pragma once
// The system parameters window: the system number, and the password buttons whose
// change procedure runs on this window (PasswordChangeProcedure). It talks to the
// system, or when the system does not answer to the module off the bus, or to the
// bypass (after asking). No parameter files. UI thread only.

#include "params/CParameterBar.h"

namespace kestrava {

class PasswordChangeProcedure;

class CSystemParameterBar : public CParameterBar {
 public:
  static constexpr uint32_t kChangePasswordButton = 0;  // "Изменить" (1196)
  static constexpr uint32_t kClearPasswordButton = 1;   // "Очистить" (1202), kept hidden

  explicit CSystemParameterBar(const ParameterBarContext& context);

  int WireTarget(int moduleId) const override { return moduleId; }
  // Also: "Изменить" enabled exactly in Ready, "Очистить" disabled and hidden.
  void UpdateTitle() override;

  // WM_PASSWORD_BUTTON from either password button (`button` is its wParam, which the
  // procedure does not need): in Ready, with a target chosen and an attached
  // procedure, freezes the values and begins the procedure. The title in any case.
  void OnPasswordButton(uint32_t button);
  // `procedure` (may be null) must outlive the window or be detached first.
  void SetPasswordChange(PasswordChangeProcedure* procedure) { procedure_ = procedure; }

  // For the procedure while it runs.
  // State PasswordChange with the operation text " - Проверка пароля..".
  void EnterPasswordChange();
  // Queues `frame` (destination the plain bus address of Target(); the engine shifts it
  // for the selected phase) at the connection's time-out and priority 100; the tag.
  uint8_t QueuePasswordRequest(uint8_t* frame);
  // The procedure's end: with values read, back to Ready with the values released;
  // otherwise a silent read of all values.
  void FinishPasswordChange();
  // Back to NoLink without a target (the link went down).
  void ResetAfterLinkLoss() { Reset(); }
  void MarkValuesNotRead() { SetStatus(ValuesStatus::NotRead); }
  void SetOperation(StringId text) { SetOperationText(text); }
  PromptAnswer Ask(const std::string& text, PromptIcon icon, PromptButtons buttons) { return Tell(text, icon, buttons); }
  CLinkEngine& LinkEngine() const { return Engine(); }
  CMainDialog& SystemModel() const { return Main(); }

 protected:
  bool SelectTarget(StringId messageId) override;
  void OnPasswordChangeReply(ReplyStatus status, uint8_t tag, uint8_t* frame) override;

 private:
  static constexpr int kPasswordPriority = 100;
  bool bypassConfirmed_ = false;
  PasswordChangeProcedure* procedure_ = nullptr;
};

}  // namespace kestrava
