#pragma once
// The system parameters window: the system number, and the password buttons. The
// control password's change (the access part's PasswordChangeProcedure) runs on this
// window in its state PasswordChange, with the window as its host. It talks to the
// system, or when the system does not answer to the module off the bus, or to the
// bypass (after asking). No parameter files. UI thread only.

#include "access/PasswordChangeHost.h"
#include "params/CParameterBar.h"

namespace kestrava {

class PasswordChangeProcedure;

class CSystemParameterBar : public CParameterBar, public PasswordChangeHost {
 public:
  static constexpr uint32_t kChangePasswordButton = 0;  // "Изменить" (1196)
  static constexpr uint32_t kClearPasswordButton = 1;   // "Очистить" (1202), kept hidden

  explicit CSystemParameterBar(const ParameterBarContext& context);

  int WireTarget(int moduleId) const override { return moduleId; }
  // Also: "Изменить" enabled exactly in Ready, "Очистить" disabled and hidden.
  void UpdateTitle() override;

  // WM_PASSWORD_BUTTON from either password button (`button` is its wParam, which the
  // procedure does not need): in Ready, with a target chosen (after the question) and
  // a procedure attached, freezes the values and begins the change. The title in any
  // case.
  void OnPasswordButton(uint32_t button);
  // The change procedure run by the password buttons (null: the buttons do nothing).
  // It is built on this window as its host; it must outlive the window or be detached
  // first.
  void SetPasswordChange(PasswordChangeProcedure* procedure) { procedure_ = procedure; }

  // PasswordChangeHost: what the procedure needs of the window while it runs.
  LinkClient& ReplyClient() override { return *this; }
  int TargetModule() const override { return Target(); }
  std::string Title() const override { return WindowTitle(); }
  void SetOperationText(const std::string& text) override { CParameterBar::SetOperationText(text); }
  // State PasswordChange with the operation text " - Проверка пароля..".
  void EnterPasswordChange() override;
  bool InPasswordChange() const override { return State() == BarState::PasswordChange; }
  void MarkValuesNotRead() override { SetStatus(ValuesStatus::NotRead); }
  // With values read, back to Ready with the values released; otherwise a silent read
  // of all values. Both this and Reset wipe the procedure's new password at once, before
  // the procedure shows its result and waits for the user.
  void Finish() override;
  // NoLink without a target (the link went down under the procedure).
  void Reset() override;
  void NoteAnswered(int moduleId) override;

 protected:
  bool SelectTarget(StringId messageId) override;
  void OnPasswordChangeReply(uint32_t wParam, uint8_t* frame) override;

 private:
  using CParameterBar::SetOperationText;

  bool bypassConfirmed_ = false;
  PasswordChangeProcedure* procedure_ = nullptr;
};

}  // namespace kestrava
