#pragma once
// The change of the system's control password, run on the system parameter bar:
//
//   CheckSupport  read parameter 27                       0x3E: the change dialog
//   ClearLength   parameter 24 := 0 under the old block   0x42 (echo 0): WriteWords
//   WriteWords    parameters 27, 26, 25 under the old block, then 24 (the new length and
//                 first characters) under the new one      0x42 (echo of the word) each
//
// so the system is without a password from the moment word 0 is 0 until the last word is
// stored. Failed exchanges are sent again at once; the retry counter falls by one with
// every good reply and the procedure gives up when a failure raises it above 4. Every
// result text says which password the system holds now. The new password, its block and
// the request buffer are wiped as soon as the bar leaves PasswordChange after a result.
//
// The bar owns the procedure, starts it with Begin once it has chosen its target and
// frozen its values, and while it is PasswordChange hands every WM_PARAMETER_REPLY to
// OnParameterReply. The procedure has its own request and reply buffers and tag, and
// at most one request outstanding. UI thread only.

#include <cstdint>
#include <string>

#include "access/PackPassword.h"
#include "app/StringTable.h"
#include "link/Frame.h"

namespace kestrava {

class CChangePasswordDialog;
class CLinkEngine;
class CPasswordDialog;
class PasswordChangeHost;
class Prompt;
struct ConnectionSettings;

class PasswordChangeProcedure {
 public:
  enum class Phase : int { CheckSupport = 0, ClearLength = 1, WriteWords = 2 };

  static constexpr int kPriority = 100;
  static constexpr int kMaxRetries = 4;
  static constexpr uint8_t kFirstWordIndex = 24;  // ControlPassword0
  static constexpr uint8_t kLastWordIndex = 27;   // ControlPassword3

  // Every reference must outlive the procedure.
  PasswordChangeProcedure(PasswordChangeHost& bar, CLinkEngine& engine, const ConnectionSettings& settings,
                          CPasswordDialog& password, CChangePasswordDialog& dialog, Prompt& prompt);
  // Wipes the new password, its block and the request buffer.
  ~PasswordChangeProcedure();
  PasswordChangeProcedure(const PasswordChangeProcedure&) = delete;
  PasswordChangeProcedure& operator=(const PasswordChangeProcedure&) = delete;

  // Starts the change on the bar's target: PasswordChange, CheckSupport, the support
  // check sent; with the link down the bar is reset and "Соединение потеряно" shown.
  void Begin();
  // One result of the bar's WM_PARAMETER_REPLY; false when it is not the result of the
  // procedure's request outstanding (another tag), and then nothing happened.
  bool OnParameterReply(uint32_t wParam, uint8_t* frame);
  // The bar has left PasswordChange by itself (its reset when the link went down): the
  // new password and its block are wiped.
  void Abandon();

  Phase CurrentPhase() const { return phase_; }
  uint8_t CurrentIndex() const { return index_; }
  int Retries() const { return retries_; }
  // The request buffer (18 bytes), for tests that check that no block stays in it once
  // the procedure has ended.
  const uint8_t* RequestBuffer() const { return request_; }

 private:
  void HandleReply(uint8_t tag, const uint8_t* reply);
  void RunChangeDialog();
  void Send();
  void RetryOrGiveUp();
  void EndWith(uint8_t tag, StringId text, bool withSuffix);
  void AskAfterInternalError(uint8_t tag);
  void GoodReply();
  std::string Suffix() const;
  void Show(const std::string& text, bool error);
  void WipeNewPassword();

  PasswordChangeHost& bar_;
  CLinkEngine& engine_;
  const ConnectionSettings& settings_;
  CPasswordDialog& password_;
  CChangePasswordDialog& dialog_;
  Prompt& prompt_;

  Phase phase_ = Phase::CheckSupport;
  uint8_t index_ = kLastWordIndex;
  int retries_ = 0;
  uint8_t tag_ = 0;
  std::string newPassword_;
  PasswordBlock newBlock_{};
  uint8_t request_[18] = {};
  uint8_t reply_[kReplyBufferSize] = {};
};

}  // namespace kestrava
