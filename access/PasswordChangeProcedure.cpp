#include "access/PasswordChangeProcedure.h"

#include "access/CChangePasswordDialog.h"
#include "access/CPasswordDialog.h"
#include "access/PasswordChangeHost.h"
#include "app/ByteHelpers.h"
#include "app/ModuleNames.h"
#include "app/Prompt.h"
#include "app/TextHelpers.h"
#include "link/ConnectionSettings.h"
#include "link/LinkEngine.h"

namespace kestrava {

namespace {

constexpr uint8_t kReadParameter = 0x3C;
constexpr uint8_t kSetParameter = 0x40;
constexpr uint8_t kValues = 0x3E;
constexpr uint8_t kNoSuchParameter = 0x3F;
constexpr uint8_t kStored = 0x42;
constexpr uint8_t kStoreFailed = 0x43;
constexpr uint8_t kNotAccepted = 0x44;
constexpr uint8_t kPasswordRefused = 0x45;
constexpr int kSystemExtraTimeoutMs = 800;

}  // namespace

PasswordChangeProcedure::PasswordChangeProcedure(PasswordChangeHost& bar, CLinkEngine& engine,
                                                 const ConnectionSettings& settings, CPasswordDialog& password,
                                                 CChangePasswordDialog& dialog, Prompt& prompt)
    : bar_(bar), engine_(engine), settings_(settings), password_(password), dialog_(dialog), prompt_(prompt) {}

PasswordChangeProcedure::~PasswordChangeProcedure() {
  WipeNewPassword();
  WipeBytes(request_, sizeof request_);
}

void PasswordChangeProcedure::Begin() {
  bar_.SetOperationText(Text(IDS_CHANGE_CHECKING));
  bar_.EnterPasswordChange();
  phase_ = Phase::CheckSupport;
  index_ = kLastWordIndex;
  retries_ = 0;
  if (engine_.IsLinkUp()) {
    Send();
  } else {
    bar_.Reset();
    Show(Text(IDS_CHANGE_LINK_LOST), true);
  }
  bar_.UpdateTitle();
}

void PasswordChangeProcedure::Abandon() { WipeNewPassword(); }

// Requests (CRC appended by the engine):
//   CheckSupport  EF 10 addr FE 3C | 8 zero bytes   | 27 |                      (16 bytes)
//   ClearLength   EF 12 addr FE 40 | PasswordBlock  | 24 | 00 00                (18 bytes)
//   WriteWords    EF 12 addr FE 40 | PasswordBlock  | i  | word i-24 of the new block
// The block is the one in force as the frame is built: the new one for index 24.
void PasswordChangeProcedure::Send() {
  const uint8_t address = ToBusAddress(bar_.TargetModule());
  uint8_t payload[11] = {};
  size_t length = 9;
  uint8_t command = kReadParameter;
  if (phase_ != Phase::CheckSupport) {
    command = kSetParameter;
    // Fetched anew for each frame, so a repeat of the write to index 24 also carries the new block
    // that was put into password_ before its first sending.
    password_.CopyBlockTo(payload);
    // The index selects the word: 27 sends word 3 of the new block, 24 sends word 0.
    const uint16_t word = phase_ == Phase::ClearLength ? 0 : PasswordWord(newBlock_, index_ - kFirstWordIndex);
    PutU16BE(payload + 9, word);
    length = 11;
  }
  payload[8] = index_;
  BuildRequest(request_, address, command, payload, length);
  WipeBytes(payload, sizeof payload);
  int timeout = settings_.timeoutMs;
  // Only writes to the system module get the longer deadline; the support check keeps the
  // configured one.
  if (phase_ != Phase::CheckSupport && bar_.TargetModule() == kSystemModule) timeout += kSystemExtraTimeoutMs;
  tag_ = engine_.Queue(&bar_.ReplyClient(), WM_PARAMETER_REPLY, request_, reply_, timeout, kPriority);
}

bool PasswordChangeProcedure::OnParameterReply(uint32_t wParam, uint8_t* frame) {
  ReplyStatus status;
  uint8_t* reply = nullptr;
  if (!CLinkEngine::MatchReply(wParam, frame, tag_, &status, &reply)) return false;
  const uint8_t tag = tag_;
  switch (status) {
    case ReplyStatus::ReplyDropped: {
      const std::string text = Text(IDS_CHANGE_LINK_LOST) + Suffix();
      bar_.Reset();
      Show(text, true);
      break;
    }
    case ReplyStatus::ReplyBad:
    case ReplyStatus::ReplyNone:
      RetryOrGiveUp();
      break;
    case ReplyStatus::ReplyOk:
      HandleReply(tag, reply);
      break;
  }
  // The procedure has ended and its last request with it: the request held a block.
  if (!bar_.InPasswordChange()) {
    WipeNewPassword();
    WipeBytes(request_, sizeof request_);
  }
  return true;
}

void PasswordChangeProcedure::RetryOrGiveUp() {
  // Starting from 0, four failures in a row are each answered by a resend and the fifth gives up.
  // The counter carries over from phase to phase; only Begin sets it back to 0.
  if (++retries_ <= kMaxRetries) {
    Send();
    return;
  }
  const std::string text = Text(IDS_CHANGE_LINK_ERROR) + Suffix();
  bar_.MarkValuesNotRead();
  bar_.Finish();
  Show(text, true);
}

void PasswordChangeProcedure::GoodReply() {
  if (retries_ > 0) --retries_;
}

// Replies (byte 5 the index they are about):
//   0x3E | index | value min max ...   L >= 14   the parameter exists
//   0x3F | index |                     L >= 8    it does not
//   0x42 | index | value hi lo |       L >= 10   stored (the value echoed)
//   0x43 | index |  0x44 | index |     L >= 8    failed internally / not accepted
//   0x45                                         the block in the request was refused
// Anything else, from elsewhere or about another index, is left to run into the deadline.
void PasswordChangeProcedure::HandleReply(uint8_t tag, const uint8_t* reply) {
  const int target = bar_.TargetModule();
  if (reply[3] != ToBusAddress(target)) return;
  bar_.NoteAnswered(target);
  const uint8_t length = reply[1];
  const uint8_t code = reply[4];
  // The refusal code 0x45 is accepted without this test, since that reply carries no index.
  const bool aboutIndex = length >= 8 && reply[5] == index_;
  const bool setting = phase_ != Phase::CheckSupport;
  if (phase_ == Phase::CheckSupport && code == kValues && length >= 14 && aboutIndex) {
    GoodReply();
    // The transaction is closed before the dialog opens, because its nested event loop goes on
    // handling results.
    engine_.Cancel(tag);
    RunChangeDialog();
  } else if (phase_ == Phase::CheckSupport && code == kNoSuchParameter && aboutIndex) {
    EndWith(tag, IDS_CHANGE_NOT_SUPPORTED, false);
  } else if (setting && code == kStored && length >= 10 && aboutIndex) {
    const uint16_t expected = phase_ == Phase::ClearLength ? 0 : PasswordWord(newBlock_, index_ - kFirstWordIndex);
    // An echo of a different value changes nothing here: the request stays open, as for any
    // unexpected reply.
    if (GetU16BE(reply + 6) != expected) return;
    GoodReply();
    if (phase_ == Phase::ClearLength) {
      phase_ = Phase::WriteWords;
      index_ = kLastWordIndex;
    } else if (--index_ < kFirstWordIndex) {
      EndWith(tag, IDS_CHANGE_DONE, false);
      return;
    } else if (index_ == kFirstWordIndex) {
      // The last word goes out under the new password.
      std::string copy = newPassword_;
      // SetHeldPassword wipes the string it is given, so it gets a copy and newPassword_ survives
      // until the procedure ends.
      password_.SetHeldPassword(copy);
    }
    Send();
    engine_.Cancel(tag);
  } else if (setting && code == kStoreFailed && aboutIndex) {
    AskAfterInternalError(tag);
  } else if (setting && code == kNotAccepted && aboutIndex) {
    EndWith(tag, IDS_CHANGE_NOT_ACCEPTED, true);
  } else if (setting && code == kPasswordRefused) {
    // Suffix chooses its text by phase_, so stepping back makes the message speak of the old
    // password alone.
    if (phase_ == Phase::ClearLength) phase_ = Phase::CheckSupport;  // nothing was changed
    EndWith(tag, IDS_CHANGE_OLD_REFUSED, true);
  }
}

void PasswordChangeProcedure::RunChangeDialog() {
  const bool confirmed = dialog_.Run();
  std::string old;
  if (confirmed) {
    dialog_.TakeOldPassword(old);
    dialog_.TakeNewPassword(newPassword_);
  }
  // The link may have gone down while the dialog was open. The passwords have already been taken
  // out of the dialog, so `old` is wiped here, and OnParameterReply wipes newPassword_ after the
  // bar's reset.
  if (!engine_.IsLinkUp()) {
    WipeText(old);
    bar_.Reset();
    if (confirmed) Show(Text(IDS_CHANGE_LINK_LOST), true);
    return;
  }
  if (!confirmed) {
    bar_.Finish();
    return;
  }
  // Send takes the authorising block from password_, so the old password must be held there before
  // the first write; this call also wipes `old`.
  password_.SetHeldPassword(old);
  PackPassword(newPassword_, newBlock_);
  index_ = kFirstWordIndex;
  phase_ = Phase::ClearLength;
  bar_.SetOperationText(Text(IDS_CHANGE_SETTING));
  Send();
  bar_.UpdateTitle();
}

// A retry sends the same phase and index again and leaves retries_ alone, so the user may repeat
// it without limit. The link is checked after the message box, since it can drop while the box is
// open.
void PasswordChangeProcedure::AskAfterInternalError(uint8_t tag) {
  engine_.Cancel(tag);
  const std::string text = Text(IDS_CHANGE_INTERNAL_ERROR) + Suffix();
  const PromptAnswer answer = prompt_.Message(bar_.Title(), text, PromptButtons::RetryCancel, PromptIcon::Error);
  if (!engine_.IsLinkUp()) {
    bar_.Reset();
    if (answer == PromptAnswer::Retry) Show(Text(IDS_CHANGE_LINK_LOST), true);
  } else if (answer == PromptAnswer::Retry) {
    Send();
  } else {
    bar_.Finish();
  }
}

// Ends the procedure after a reply: the transaction, the bar's finish, then the text.
void PasswordChangeProcedure::EndWith(uint8_t tag, StringId text, bool withSuffix) {
  engine_.Cancel(tag);
  // Built before Finish, while phase_ and index_ still tell where the procedure stopped.
  const std::string shown = Text(text) + (withSuffix ? Suffix() : std::string());
  bar_.Finish();
  Show(shown, text != IDS_CHANGE_DONE);
}

// A write that got no good reply may or may not have been stored, so after CheckSupport the text
// covers two outcomes. Only the write to index 24 in WriteWords can bring the new password into
// force, which is why it has its own text.
std::string PasswordChangeProcedure::Suffix() const {
  if (phase_ == Phase::CheckSupport) return Text(IDS_CHANGE_SUFFIX_OLD);
  if (phase_ == Phase::WriteWords && index_ == kFirstWordIndex) return Text(IDS_CHANGE_SUFFIX_NEW_OR_NONE);
  return Text(IDS_CHANGE_SUFFIX_OLD_OR_NONE);
}

void PasswordChangeProcedure::Show(const std::string& text, bool error) {
  prompt_.Message(bar_.Title(), text, PromptButtons::Ok, error ? PromptIcon::Error : PromptIcon::None);
}

void PasswordChangeProcedure::WipeNewPassword() {
  WipeText(newPassword_);
  WipeBytes(newBlock_.data(), newBlock_.size());
}

}  // namespace kestrava
