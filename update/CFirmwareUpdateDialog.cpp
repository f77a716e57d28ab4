#include "update/CFirmwareUpdateDialog.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "app/Cp1251.h"
#include "app/Format.h"
#include "app/ModuleNames.h"
#include "app/TextHelpers.h"
#include "link/LinkEngine.h"
#include "link/LinkTypes.h"
#include "monitor/CMainDialog.h"
#include "monitor/PasswordAccess.h"

namespace kestrava {

namespace {

// Requests.
constexpr uint8_t kPrepare = 0x6E;      // + password block, to the module in normal operation
constexpr uint8_t kEnterLoader = 0x03;  // + password block, to the module in normal operation
constexpr uint8_t kStartSegment = 0x0A;
constexpr uint8_t kQueryLoader = 0x0B;
constexpr uint8_t kRecord = 0x0C;       // + one record of the file
constexpr uint8_t kRestartModule = 0x0D;

// Answers.
constexpr uint8_t kAccepted = 0x00;
constexpr uint8_t kEnteringLoader = 0x04;
constexpr uint8_t kLoaderReady = 0x0E;
constexpr uint8_t kErasingStarted = 0x0F;
constexpr uint8_t kRecordTaken = 0x10;
constexpr uint8_t kBadRecord = 0x11;
constexpr uint8_t kWrongProduct = 0x12;
constexpr uint8_t kOutsideMemory = 0x13;
constexpr uint8_t kWrongNumbering = 0x14;
constexpr uint8_t kProgramFailed = 0x15;
constexpr uint8_t kEraseFailed = 0x16;
// This code and the next both close a segment. They are told apart only after the file's last
// segment, where the incomplete one is an error.
constexpr uint8_t kFirmwareComplete = 0x17;
constexpr uint8_t kFirmwareIncomplete = 0x18;
constexpr uint8_t kRestarting = 0x19;
constexpr uint8_t kPasswordRequired = 0x45;
constexpr uint8_t kOutputConnected = 0x55;
constexpr uint8_t kPrepared = 0x6F;

// Both extras are added to the configured time-out: with T = 500 ms, request 0x03 gets 1500 ms, a
// record 800 ms and the other requests 500 ms.
constexpr int kEnterLoaderExtraMs = 1000;
constexpr int kRecordExtraMs = 300;
constexpr int kRecordPriority = 8;
constexpr int kStepPriority = 0;

// The cast keeps the low 32 bits, so the count wraps to 0 after about 49.7 days. Only differences
// of two readings mean anything.
uint32_t SteadyTicks() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

CFirmwareUpdateDialog::CFirmwareUpdateDialog(UiQueue& queue, CLinkEngine& engine, const ConnectionSettings& settings,
                                             CMainDialog& mainDialog, PasswordAccess& password, Prompt& prompt,
                                             TickClock clock)
    : LinkClient(queue),
      engine_(engine),
      settings_(settings),
      mainDialog_(mainDialog),
      password_(password),
      prompt_(prompt),
      clock_(clock ? std::move(clock) : TickClock(SteadyTicks)),
      caption_(Text(IDS_UPDATE_TITLE)) {}

// The buffer may still hold a password block; a plain fill of a buffer about to go may be
// dropped by the compiler, explicit_bzero is not.
CFirmwareUpdateDialog::~CFirmwareUpdateDialog() { explicit_bzero(request_.data(), request_.size()); }

void CFirmwareUpdateDialog::OnInitDialog(FirmwareUpdateView& view) {
  // Until this runs view_ is null. Uses of it elsewhere are guarded, so the procedure can run
  // without a screen.
  view_ = &view;
  caption_ = Text(IDS_UPDATE_TITLE);
  view.SetTitle(caption_);
  view.SetControlText(UpdateControl::StartButton, Text(IDS_UPDATE_START_BUTTON));
  view.SetControlText(UpdateControl::RestartButton, Text(IDS_UPDATE_RESTART_BUTTON));
  view.SetControlText(UpdateControl::CancelButton, Text(IDS_UPDATE_CANCEL_BUTTON));
  view.SetControlText(UpdateControl::HideButton, Text(IDS_UPDATE_HIDE_BUTTON));
  view.SetProgressRange(progressMaximum_);
  Refresh();
}

// ---- opening and the buttons ----

void CFirmwareUpdateDialog::OpenFor(int moduleId) {
  if (!IsIdle()) {  // the main window only raises a running update
    Restore();
    return;
  }
  module_ = moduleId;
  Restore();
  if (moduleId != kUpdateModule) {
    // A module already at the update address would share it with the one to be switched, so no
    // request is sent here.
    if (mainDialog_.IsModulePresent(kUpdateModule)) {  // another module sits in its loader
      SetProgress(0);
      // Prepare is set only while the message is open. With Idle, Refresh would find the window
      // not needed, because module_ is not the update address, and hide it.
      state_ = UpdateState::Prepare;
      Refresh();
      prompt_.Message(caption_, Text(IDS_UPDATE_ONLY_ONE), PromptButtons::Ok, PromptIcon::Error);
      state_ = UpdateState::Idle;
    } else {
      StartProcedure();
    }
  }
  RefreshBoth();
}

void CFirmwareUpdateDialog::Restore() {
  visible_ = true;
  if (view_ != nullptr) view_->ShowRestored();
}

// The button serves only a module that already answers at the update address. For other modules
// OpenFor starts the procedure itself.
void CFirmwareUpdateDialog::OnStartUpdate() {
  if (engine_.IsLinkUp() && module_ == kUpdateModule && IsIdle()) StartProcedure();
  RefreshBoth();
}

void CFirmwareUpdateDialog::OnRestart() {
  if (engine_.IsLinkUp() && module_ == kUpdateModule && IsIdle()) {
    succeeded_ = false;
    state_ = UpdateState::Restart;
    SendRequest();
  }
  RefreshBoth();
}

// Nothing is broken off at once: the outstanding request runs on, and its result, good or bad,
// ends the procedure in OnLinkMessage. A restart cannot be cancelled, and a second press changes
// nothing.
void CFirmwareUpdateDialog::OnCancel() {
  if (state_ == UpdateState::Idle || state_ == UpdateState::Cancelling || state_ == UpdateState::Restart) return;
  state_ = UpdateState::Cancelling;
  Refresh();
}

void CFirmwareUpdateDialog::OnHide() {
  visible_ = false;
  if (view_ != nullptr) view_->HideWindow();
}

void CFirmwareUpdateDialog::Refresh() {
  const bool idle = IsIdle();
  const bool cancellable =
      !idle && state_ != UpdateState::Cancelling && state_ != UpdateState::Restart;
  // The window has a purpose while a procedure runs or a module waits in its loader, and only with
  // the link up. In other cases Refresh hides it, so setting module_ to -1 in Idle is enough to
  // close it.
  const bool needed = engine_.IsLinkUp() && (!idle || module_ == kUpdateModule);
  if (!needed) OnHide();
  if (view_ != nullptr) {
    view_->EnableControl(UpdateControl::StartButton, needed && idle);
    view_->EnableControl(UpdateControl::RestartButton, needed && idle);
    view_->EnableControl(UpdateControl::CancelButton, needed && cancellable);
  }

  switch (state_) {
    case UpdateState::Idle:
      statusText_.clear();
      break;
    case UpdateState::Prepare:
    case UpdateState::EnterLoader:
    case UpdateState::StartSegment:
      statusText_ = Text(IDS_UPDATE_IN_PROGRESS);
      break;
    case UpdateState::Program:
      // The number shown is the offset inside the current segment, not a count of records: after
      // three records it is 3 * kRecordSize.
      statusText_ = Format(IDS_UPDATE_PROGRAMMING, static_cast<int>(currentRecord_ - segmentStart_)).value_or("");
      break;
    case UpdateState::Erasing:
      statusText_ = EraseText();
      break;
    case UpdateState::Cancelling:
      statusText_ = Text(IDS_UPDATE_CANCELLING);
      break;
    case UpdateState::Restart:
      statusText_ = Text(IDS_UPDATE_RESTARTING);
      break;
  }
  if (view_ != nullptr) view_->SetControlText(UpdateControl::StatusText, statusText_);
  // Cancelling keeps the bar where it stopped. The other states outside programming and erasing
  // put it back to 0, also between two segments, until the next record taken sets it from the file
  // position again.
  if (state_ != UpdateState::Program && state_ != UpdateState::Erasing && state_ != UpdateState::Cancelling) {
    SetProgress(0);
  }
}

void CFirmwareUpdateDialog::RefreshBoth() {
  Refresh();
  mainDialog_.UpdateButtons();
}

// ---- starting and ending ----

void CFirmwareUpdateDialog::StartProcedure() {
  tag_ = 0;
  SetProgress(0);
  resendCount_ = 0;
  savedModule_ = module_;
  succeeded_ = false;
  // A module in its loader needs no preparation, so the file is chosen at once. A module in normal
  // operation must first accept 0x6E, and HandleReplyCode asks for the file after that answer. The
  // state is set before ChooseAndLoadFile because that call may change it to Idle.
  if (module_ == kUpdateModule) {
    state_ = UpdateState::StartSegment;
    if (ChooseAndLoadFile()) SendRequest();
  } else {
    state_ = UpdateState::Prepare;
    SendRequest();
  }
}

// The file dialog, the checks of the file and the confirmation; everything happens here
// before the module is asked to erase anything. False when the procedure ended.
bool CFirmwareUpdateDialog::ChooseAndLoadFile() {
  const std::optional<std::string> path = prompt_.OpenFile(
      Text(IDS_UPDATE_OPEN_TITLE), FileFilterText(IDS_UPDATE_FILE_TYPE, "loa"), "loa", filePath_);
  if (!path) {
    EndProcedure();
    return false;
  }
  // Kept even if loading fails, so that the next file dialog is given the same path.
  filePath_ = *path;
  if (const std::optional<StringId> failure = file_.Load(filePath_)) {
    prompt_.Message(caption_, Text(*failure), PromptButtons::Ok, PromptIcon::Error);
    EndProcedure();
    return false;
  }
  const std::string question = Format(IDS_UPDATE_CONFIRM, FromCp1251(file_.Description())).value_or("");
  const PromptAnswer answer = prompt_.Message(caption_, question, PromptButtons::OkCancel, PromptIcon::Question);
  // "Отмена" pressed while a question was open also ends the procedure here, since no
  // request is outstanding whose result could end it.
  if (answer != PromptAnswer::Ok || !engine_.IsLinkUp() || state_ == UpdateState::Cancelling) {
    EndProcedure();
    return false;
  }
  segmentStart_ = currentRecord_ = file_.DataBegin();
  recordsBeforeSegment_ = 0;
  resendCount_ = 0;
  progressMaximum_ = static_cast<int>(file_.ProgressUnits());
  if (view_ != nullptr) view_->SetProgressRange(progressMaximum_);
  return true;
}

// Every way back to idle comes here once no request of the procedure is outstanding:
// the request buffer, which held the password block of 0x6E or 0x03, is cleared.
void CFirmwareUpdateDialog::EndProcedure() {
  file_.Release();
  state_ = UpdateState::Idle;
  explicit_bzero(request_.data(), request_.size());
}

// ---- requests ----

void CFirmwareUpdateDialog::SendRequest() {
  const int t = settings_.timeoutMs;
  const uint8_t destination = ToBusAddress(module_);
  // The buffer is reused for each request, so this also wipes a password block left by the one
  // before.
  request_.fill(0);
  size_t length = 0;
  int timeoutMs = t;
  int priority = kStepPriority;
  uint8_t block[PasswordAccess::kBlockSize] = {};
  switch (state_) {
    case UpdateState::Prepare:
    case UpdateState::EnterLoader:
      password_.CopyBlockTo(block);
      length = BuildRequest(request_.data(), destination, state_ == UpdateState::Prepare ? kPrepare : kEnterLoader,
                            block, sizeof block);
      explicit_bzero(block, sizeof block);  // the copy dies here: a plain fill would be dropped
      if (state_ == UpdateState::EnterLoader) timeoutMs = t + kEnterLoaderExtraMs;
      break;
    case UpdateState::StartSegment:
      length = BuildRequest(request_.data(), destination, kStartSegment, nullptr, 0);
      break;
    case UpdateState::Program:
    case UpdateState::Erasing:
      // The position can already be at the terminator when the segment's last record was answered
      // with "erasing started". No record is left to send then, and the loader is asked for its
      // state until it reports the segment complete.
      if (AtTerminator()) {
        length = BuildRequest(request_.data(), destination, kQueryLoader, nullptr, 0);
      } else {
        length = BuildRequest(request_.data(), destination, kRecord, file_.Contents().data() + currentRecord_,
                              UpdateFile::kRecordSize);
        timeoutMs = t + kRecordExtraMs;
      }
      if (state_ == UpdateState::Program) priority = kRecordPriority;
      break;
    case UpdateState::Restart:
      length = BuildRequest(request_.data(), destination, kRestartModule, nullptr, 0);
      break;
    case UpdateState::Idle:
    case UpdateState::Cancelling:
      return;
  }
  if (length == 0) return;
  tag_ = engine_.Queue(this, WM_UPDATE_REPLY, request_.data(), reply_.data(), timeoutMs, priority);
}

// A failed exchange: the same request again, up to the limit of failures in a row.
void CFirmwareUpdateDialog::Resend() {
  // Ten repeats are allowed, and the eleventh counted failure gives up. The count is not cleared
  // by a record taken but lowered by one: from 10 it falls to 9, so one more failure is repeated
  // and the second one ends the attempt.
  if (++resendCount_ <= kResendLimit) {
    SendRequest();
    return;
  }
  tag_ = 0;
  switch (state_) {
    case UpdateState::EnterLoader:  // taken to have switched already and to be silent since
      // If the guess is wrong, 0x0A stays unanswered too. Finish then returns to savedModule_, and
      // a retry starts again with 0x03 to the original module.
      SwitchToUpdateAddress();
      state_ = UpdateState::StartSegment;
      SendRequest();
      Refresh();
      break;
    case UpdateState::StartSegment:
    case UpdateState::Program:
    case UpdateState::Erasing:
      Finish(IDS_LINK_ERROR, true);
      break;
    default:
      Finish(IDS_LINK_ERROR, false);
      break;
  }
}

// savedModule_ is deliberately left alone here: it follows only when the loader has answered, so a
// failure before that leads back to the module's own address.
void CFirmwareUpdateDialog::SwitchToUpdateAddress() {
  resendCount_ = 0;
  module_ = kUpdateModule;
  mainDialog_.NoteAnswered(kUpdateModule);
  RefreshBoth();
}

// ---- results ----

void CFirmwareUpdateDialog::OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) {
  if (message != WM_UPDATE_REPLY) return;
  ReplyStatus status = ReplyStatus::ReplyNone;
  uint8_t* reply = nullptr;
  if (!CLinkEngine::MatchReply(wParam, frame, tag_, &status, &reply)) return;
  const uint8_t handledTag = tag_;
  if (state_ == UpdateState::Cancelling) {
    engine_.Cancel(handledTag);
    tag_ = 0;
    Finish(IDS_UPDATE_CANCELLED, false);
    return;
  }
  if (state_ == UpdateState::Idle) return;
  switch (status) {
    case ReplyStatus::ReplyDropped:  // silent when the user closed the link
      Finish(mainDialog_.CloseAsked() ? std::nullopt : std::optional<StringId>(IDS_LINK_LOST), false);
      return;
    case ReplyStatus::ReplyNone:
      if (state_ == UpdateState::Erasing) {  // the loader stays silent while it erases
        Refresh();
        SendRequest();
      } else {
        Resend();
      }
      return;
    case ReplyStatus::ReplyBad:
      Resend();
      return;
    case ReplyStatus::ReplyOk:
      break;
  }
  if (reply == nullptr || reply[3] != ToBusAddress(module_)) return;
  savedModule_ = module_;
  mainDialog_.NoteAnswered(module_);
  HandleReplyCode(reply[4], handledTag);
}

void CFirmwareUpdateDialog::HandleReplyCode(uint8_t code, uint8_t handledTag) {
  switch (state_) {
    case UpdateState::Prepare:
      if (code == kPrepared || code == kAccepted) {
        engine_.Cancel(handledTag);
        // Set before the dialogs open, since ChooseAndLoadFile may leave Idle behind and must also
        // be able to see a Cancelling set while a question is open. Assigning it afterwards would
        // overwrite both.
        state_ = UpdateState::EnterLoader;
        if (ChooseAndLoadFile()) SendRequest();
        RefreshBoth();
      } else if (code == kPasswordRequired) {
        engine_.Cancel(handledTag);
        password_.OpenRequired();
        Finish(std::nullopt, false);
      }
      break;
    case UpdateState::EnterLoader:
      if (code == kOutputConnected) {
        // The file is already loaded in this step, so a retry sends 0x03 again without a new
        // preparation or file choice.
        Fail(handledTag, IDS_UPDATE_OUTPUT_CONNECTED, true);
      } else if (code == kEnteringLoader) {
        // The 0x03 transaction stays open to its deadline, so the module has that long
        // to start its loader before 0x0A reaches it; its late result carries the old tag.
        SwitchToUpdateAddress();
        state_ = UpdateState::StartSegment;
        SendRequest();
        Refresh();
      } else if (code == kPasswordRequired) {
        engine_.Cancel(handledTag);
        password_.OpenRequired();
        EndProcedure();
        RefreshBoth();
      }
      break;
    case UpdateState::StartSegment:
      if (code == kLoaderReady) {
        state_ = UpdateState::Program;
        Refresh();
        SendRequest();
        // The next request is queued first and the answered one cancelled after it. This must use
        // handledTag, since tag_ already names the new request.
        engine_.Cancel(handledTag);
      }
      break;
    case UpdateState::Program:
    case UpdateState::Erasing:
      HandleProgramReply(code, handledTag);
      break;
    case UpdateState::Restart:
      if (code == kRestarting) {
        state_ = UpdateState::Idle;
        resendCount_ = 0;
        engine_.Cancel(handledTag);
        mainDialog_.RemoveModule(kUpdateModule);
        // With no module selected and the state Idle, RefreshBoth hides the window.
        module_ = -1;
        RefreshBoth();
      }
      break;
    case UpdateState::Idle:
    case UpdateState::Cancelling:
      break;
  }
}

void CFirmwareUpdateDialog::HandleProgramReply(uint8_t code, uint8_t handledTag) {
  switch (code) {
    case kRecordTaken:
      if (!Advance()) return;  // an answer for the terminator: the request runs into its deadline
      if (AtTerminator()) {    // the last record must be answered with "segment complete"
        Fail(handledTag, IDS_UPDATE_BAD_DATA, false);
        return;
      }
      if (resendCount_ > 0) --resendCount_;
      state_ = UpdateState::Program;
      Refresh();
      SendRequest();
      engine_.Cancel(handledTag);
      return;
    case kErasingStarted:
      // "Erasing started" also confirms the record it answers, so the position moves on and the
      // next record is what gets repeated during the erase.
      if (!Advance()) return;
      // Must be set before Refresh, which shows the time elapsed since this moment.
      eraseStart_ = clock_();
      state_ = UpdateState::Erasing;
      Refresh();
      SendRequest();
      engine_.Cancel(handledTag);
      return;
    case kBadRecord:
      Fail(handledTag, IDS_UPDATE_BAD_DATA, false);
      return;
    case kWrongProduct:
    case kOutsideMemory:
    case kWrongNumbering:
      Fail(handledTag, IDS_UPDATE_INCOMPATIBLE, false);
      return;
    case kProgramFailed:
      Fail(handledTag, IDS_UPDATE_PROGRAM_ERROR, true);
      return;
    case kEraseFailed:
      Fail(handledTag, IDS_UPDATE_ERASE_ERROR, true);
      return;
    case kFirmwareComplete:
    case kFirmwareIncomplete:
      HandleSegmentComplete(code, handledTag);
      return;
    default:
      return;  // not an answer of this step: the request runs into its deadline
  }
}

void CFirmwareUpdateDialog::HandleSegmentComplete(uint8_t code, uint8_t handledTag) {
  // The result is ignored on purpose. If the answer was to the last record, this steps onto the
  // terminator; if it was to 0x0B, the position is there already and stays.
  Advance();
  if (!AtTerminator()) {  // the loader counts fewer records than the segment holds
    Fail(handledTag, IDS_UPDATE_BAD_DATA, false);
    return;
  }
  // Taken before the trailer is skipped, which would otherwise enter the division. If the first
  // segment has 100 records, 100 is carried over, and 10 records into the second RecordsTaken
  // gives 110.
  const size_t taken = RecordsTaken();
  currentRecord_ += UpdateFile::kSegmentTrailer;
  if (currentRecord_ < file_.DataEnd()) {
    recordsBeforeSegment_ = taken;
    segmentStart_ = currentRecord_;
    state_ = UpdateState::StartSegment;
    resendCount_ = 0;
    Refresh();
    SendRequest();
    engine_.Cancel(handledTag);
    return;
  }
  // After the file's last segment the loader must report its firmware complete; a loader
  // that still misses part of it has not taken a whole image, whatever the file holds.
  if (code == kFirmwareIncomplete) {
    Fail(handledTag, IDS_UPDATE_BAD_DATA, false);
    return;
  }
  engine_.Cancel(handledTag);
  tag_ = 0;
  // The full bar stands while the message is open; RefreshBoth then resets it. module_ remains the
  // update address, so the window stays open with its restart button enabled.
  SetProgress(file_.ProgressUnits());
  succeeded_ = true;
  prompt_.Message(caption_, Text(IDS_UPDATE_SUCCEEDED), PromptButtons::Ok, PromptIcon::None);
  EndProcedure();
  RefreshBoth();
}

// Ends the exchange whose answer was an error and finishes with `message`.
void CFirmwareUpdateDialog::Fail(uint8_t handledTag, StringId message, bool retryOffered) {
  engine_.Cancel(handledTag);
  tag_ = 0;
  Finish(message, retryOffered);
}

void CFirmwareUpdateDialog::Finish(std::optional<StringId> message, bool retryOffered) {
  PromptAnswer answer = PromptAnswer::Cancel;
  if (message) {
    answer = prompt_.Message(caption_, Text(*message), retryOffered ? PromptButtons::RetryCancel : PromptButtons::Ok,
                             PromptIcon::Error);
  }
  // Goes back to the last address that answered. If the loader never did, this is the module's
  // normal address, and the branch below chooses EnterLoader instead of StartSegment.
  module_ = savedModule_;
  resendCount_ = 0;
  // A retry needs the loaded file, because it resumes without asking for one.
  if (retryOffered && answer == PromptAnswer::Retry && file_.IsLoaded()) {
    if (engine_.IsLinkUp()) {
      if (module_ == kUpdateModule) {  // the segment that failed, from its first record
        currentRecord_ = segmentStart_;
        SetProgress(file_.ProgressAt(segmentStart_));
        state_ = UpdateState::StartSegment;
      } else {
        state_ = UpdateState::EnterLoader;
      }
      SendRequest();
      return;
    }
    prompt_.Message(caption_, Text(IDS_LINK_LOST), PromptButtons::Ok, PromptIcon::Error);
  }
  EndProcedure();
  RefreshBoth();
}

// ---- the file position ----

// Moves the current record on by one record unless it is the segment's terminator.
bool CFirmwareUpdateDialog::Advance() {
  if (AtTerminator()) return false;
  currentRecord_ += UpdateFile::kRecordSize;
  SetProgress(file_.ProgressAt(currentRecord_));
  return true;
}

// The end of the data counts as a terminator as well. It is tested first, so no byte at or beyond
// DataEnd is read.
bool CFirmwareUpdateDialog::AtTerminator() const {
  return currentRecord_ >= file_.DataEnd() || file_.Contents()[currentRecord_] == UpdateFile::kTerminator;
}

size_t CFirmwareUpdateDialog::RecordsTaken() const {
  if (!file_.IsLoaded()) return 0;
  return recordsBeforeSegment_ + (std::min(currentRecord_, file_.DataEnd()) - segmentStart_) / UpdateFile::kRecordSize;
}

void CFirmwareUpdateDialog::SetProgress(size_t value) {
  progress_ = static_cast<int>(value);
  if (view_ != nullptr) view_->SetProgress(progress_);
}

std::string CFirmwareUpdateDialog::EraseText() const {
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100 is
  // 512 ms. An elapsed time of 125000 ms gives 2 minutes and 125 % 60 = 5 seconds.
  const uint32_t elapsed = clock_() - eraseStart_;
  return Format(IDS_UPDATE_ERASING, elapsed / 60000, elapsed / 1000 % 60).value_or("");
}

}  // namespace kestrava
