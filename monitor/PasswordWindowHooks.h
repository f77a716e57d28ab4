#pragma once
// What the main window asks of the password entry window. Implemented by the password
// window; the main window holds a non-owning pointer. UI thread only.

namespace kestrava {

class PasswordWindowHooks {
 public:
  virtual ~PasswordWindowHooks() = default;
  // "Пароль" pressed while the link is up.
  virtual void OpenForEntry() = 0;
  // The link went down: the held password is wiped.
  virtual void ForgetPassword() = 0;
};

}  // namespace kestrava
