#include "params/CParameterBar.h"

#include <algorithm>
#include <cstring>

#include "app/Format.h"
#include "app/ModuleNames.h"
#include "app/Prompt.h"
#include "app/TextHelpers.h"
#include "link/ConnectionSettings.h"
#include "link/LinkEngine.h"
#include "monitor/CMainDialog.h"
#include "monitor/PasswordAccess.h"
#include "params/ParameterFile.h"

namespace kestrava {

namespace {

// Request frames of the parameter commands:
//   offset  0    1    2            3    4        5 .. 12          13      14 15      16 17
//   read    EF   16   destination  FE   command  eight zeros      index   CRC
//   set     EF   18   destination  FE   command  password block   index   value BE   CRC
constexpr size_t kBlockOffset = 5;

// Reply codes, payload from offset 5:
//   0x3E  records of 7 bytes: index, value, min, max (16-bit big-endian), length >= 14
//   0x3F  index: no parameter at this index or above, length >= 8
//   0x42  index, value: stored, length >= 10
//   0x43  index: internal error while storing, length >= 8
//   0x44  index: value refused, length >= 8
//   0x45  the control password is needed
constexpr uint8_t kValues = 0x3E;
constexpr uint8_t kNoSuchIndex = 0x3F;
constexpr uint8_t kStored = 0x42;
constexpr uint8_t kStoreFailed = 0x43;
constexpr uint8_t kRefused = 0x44;
constexpr uint8_t kPasswordNeeded = 0x45;
constexpr size_t kRecordSize = 7;

uint16_t BigEndian(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

// These five states share the read request and OnReadReply; they differ in the command sent and in
// what ReadFinished does.
bool IsRead(BarState state) {
  return state == BarState::RereadAfterDefaults || state == BarState::SilentRead || state == BarState::UserRead ||
         state == BarState::DefaultsRead || state == BarState::ReadBeforeSet;
}

bool IsSet(BarState state) { return state == BarState::SetChanged || state == BarState::SetAll; }

}  // namespace

const char* BarStateName(BarState state) {
  switch (state) {
    case BarState::NoLink: return "NoLink";
    case BarState::AwaitLink: return "AwaitLink";
    case BarState::Ready: return "Ready";
    case BarState::RereadAfterDefaults: return "RereadAfterDefaults";
    case BarState::SilentRead: return "SilentRead";
    case BarState::UserRead: return "UserRead";
    case BarState::DefaultsRead: return "DefaultsRead";
    case BarState::ReadBeforeSet: return "ReadBeforeSet";
    case BarState::SetChanged: return "SetChanged";
    case BarState::SetAll: return "SetAll";
    case BarState::PasswordChange: return "PasswordChange";
  }
  return "?";
}

const char* ValuesStatusName(ValuesStatus status) {
  switch (status) {
    case ValuesStatus::NotRead: return "NotRead";
    case ValuesStatus::Consistent: return "Consistent";
    case ValuesStatus::Modified: return "Modified";
    case ValuesStatus::OutOfRange: return "OutOfRange";
  }
  return "?";
}

CParameterBar::CParameterBar(const ParameterBarContext& context, const CatalogueDefinition& definition)
    : LinkClient(context.queue),
      engine_(context.engine),
      main_(context.main),
      settings_(context.settings),
      password_(context.password),
      prompt_(context.prompt),
      catalogue_(definition, this),
      titleSuffix_(Text(IDS_PARAM_STATE_NOT_INITIALISED)) {}

CParameterBar::~CParameterBar() {
  // The password block of the last set and whatever the replies held; volatile stores,
  // so that they are not dropped as dead before the buffers go.
  for (size_t i = 0; i < PasswordAccess::kBlockSize; ++i) *static_cast<volatile uint8_t*>(&request_[kBlockOffset + i]) = 0;
  for (uint8_t& byte : reply_) *static_cast<volatile uint8_t*>(&byte) = 0;
}

// Belongs in the derived constructor: virtual calls made while this base is still being built
// would not reach the derived overrides. With no module read yet, every slot counts as known.
void CParameterBar::InitialiseSheet() {
  catalogue_.ForEach([](int, CParameterValue& value) {
    if (!value.IsKnown()) value.MarkKnown();
  });
  UnfreezeAll();
  UpdateTitle();
}

void CParameterBar::AttachView(ParameterBarView* view) {
  // The comment text is fetched from the old view, which must therefore still exist when a new one
  // is attached. A null argument selects plainView_, so the other methods can use view_ without a
  // check.
  const std::string comment = view_->CommentText();
  view_ = view != nullptr ? view : &plainView_;
  view_->SetCommentText(comment);
  view_->SetStatusLine(statusLine_);
  UpdateTitle();
}

// ---- the main window's news ----

void CParameterBar::OnConnecting() {
  FreezeAll();
  state_ = BarState::AwaitLink;
  SetOperationText(IDS_PARAM_STATE_AWAIT_LINK);
  UpdateTitle();
}

void CParameterBar::OnLinkReady(bool readParameters) {
  // Only a link that was waited for starts a read; the same news in any other state is ignored.
  if (state_ != BarState::AwaitLink) return;
  if (SelectTarget(static_cast<StringId>(0))) {
    if (readParameters) {
      state_ = BarState::UserRead;
      SetOperationText(IDS_PARAM_STATE_READING);
    } else {
      // A silent read refreshes system values and limits, but ReadFinished does not copy them into
      // the entries as it does after UserRead.
      state_ = BarState::SilentRead;
    }
    StartRead();
  } else {
    // Without a target there is nothing to read, so limits from an earlier module must not go on
    // judging the entries.
    catalogue_.ForEach([](int, CParameterValue& value) { value.ClearLimits(); });
    UnfreezeAll();
    valuesStatus_ = ValuesStatus::NotRead;
    state_ = BarState::Ready;
  }
  UpdateTitle();
}

void CParameterBar::OnLinkDown() {
  // A running read or set is left alone here; it learns of the loss from a dropped reply and ends
  // in LinkLost.
  if (state_ != BarState::Ready) return;
  FreezeAll();
  Reset();
}

void CParameterBar::OnLinkClosed() {
  if (state_ == BarState::Ready) {
    FreezeAll();
    Reset();
  } else if (state_ == BarState::AwaitLink) {
    // Unlike OnLinkDown, a closed link also ends the wait for one. The entries stay frozen from
    // OnConnecting until Reset releases them.
    Reset();
  }
}

void CParameterBar::ShowSheet() { view_->ShowSheet(); }

void CParameterBar::OnHideButton() { view_->HideSheet(); }

// ---- title and status line ----

void CParameterBar::UpdateTitle() { UpdateTitleAndButtons(); }

// Derives buttons and caption from the current state alone, so it has to run after each change of
// state_, valuesStatus_, target_ or titleSuffix_. Requests need Ready, while files also work in
// NoLink.
void CParameterBar::UpdateTitleAndButtons() {
  const bool ready = state_ == BarState::Ready;
  view_->EnableControl(BarControl::ReadButton, ready);
  view_->EnableControl(BarControl::SetButton, ready);
  view_->EnableControl(BarControl::DefaultsButton, ready);
  const bool files = catalogue_.Definition().HasFiles() && FileOperationAllowed();
  for (BarControl control : {BarControl::SaveButton, BarControl::OpenButton, BarControl::CommentEdit, BarControl::CommentLabel})
    view_->EnableControl(control, files);

  std::string moduleText;
  if (target_ != -1) moduleText = Format(IDS_PARAM_TITLE_MODULE, ModuleName(WireTarget(target_), kNameList)).value_or("");
  std::string stateText;
  if (state_ == BarState::NoLink) {
    // A suffix such as the name of a loaded file takes the place of the no-link text.
    stateText = !titleSuffix_.empty() ? titleSuffix_ : Text(IDS_PARAM_STATE_NO_LINK);
  } else if (ready) {
    switch (valuesStatus_) {
      case ValuesStatus::NotRead:
        stateText = Text(IDS_PARAM_STATE_NOT_READ);
        // Entries that were not read from the module must not appear under its name.
        moduleText.clear();
        break;
      case ValuesStatus::Consistent: stateText = titleSuffix_; break;
      case ValuesStatus::Modified:
        stateText = !titleSuffix_.empty() ? titleSuffix_ : Text(IDS_PARAM_STATE_MODIFIED);
        break;
      case ValuesStatus::OutOfRange: stateText = titleSuffix_ + Text(IDS_PARAM_STATE_OUT_OF_RANGE); break;
    }
  } else {
    stateText = operationText_;
  }
  caption_ = WindowTitle() + moduleText + stateText;
  view_->SetCaption(caption_);
}

void CParameterBar::ShowInfo(CParameterValue* value, const std::string& text) {
  shownValue_ = value;
  statusLine_ = text;
  view_->SetStatusLine(text);
}

void CParameterBar::ClearInfo(CParameterValue* value) {
  // A null value clears the line unconditionally. Otherwise only the value whose text is showing
  // may clear it, so a late call for another one does not wipe the current text.
  if (value != nullptr && value != shownValue_) return;
  shownValue_ = nullptr;
  statusLine_.clear();
  view_->SetStatusLine(statusLine_);
}

void CParameterBar::OnEntryChanged() {
  // Before a read there is no system value to compare an entry with, so NotRead has to stay.
  if (state_ != BarState::Ready || valuesStatus_ == ValuesStatus::NotRead) return;
  RecomputeStatus();
  UpdateTitle();
}

bool CParameterBar::DescribeParameter(int index, int rawValue, std::string* name, std::string* valueText) const {
  const CParameterValue* value = catalogue_.Slot(index);
  // For an empty slot the two outputs stay untouched.
  if (value == nullptr) return false;
  *name = value->GetName();
  *valueText = value->FormatValue(rawValue);
  return true;
}

// ---- shared steps ----

void CParameterBar::FreezeAll() {
  catalogue_.ForEach([](int, CParameterValue& value) { value.Freeze(); });
  ClearInfo(nullptr);
}

void CParameterBar::UnfreezeAll() {
  catalogue_.ForEach([](int, CParameterValue& value) { value.Unfreeze(); });
}

// Returns to the offline sheet with all entries known, no limits and no target. With target_ at
// -1, the next SelectTarget that finds a module sees a change and sets the status to NotRead.
void CParameterBar::Reset() {
  catalogue_.ForEach([](int, CParameterValue& value) {
    if (!value.IsKnown()) value.MarkKnown();
    value.ClearLimits();
  });
  UnfreezeAll();
  target_ = -1;
  state_ = BarState::NoLink;
  titleSuffix_.clear();
  UpdateTitle();
}

// OutOfRange outranks Modified: a changed entry that is not acceptable ends the scan, while an
// acceptable one only raises the status and lets the scan go on. Unchanged entries are not tested
// against their limits here.
void CParameterBar::RecomputeStatus() {
  valuesStatus_ = ValuesStatus::Consistent;
  for (int i = 0; i < catalogue_.SlotCount(); ++i) {
    const CParameterValue* value = catalogue_.Slot(i);
    if (value == nullptr || !value->IsChanged()) continue;
    if (!value->IsAcceptable()) {
      valuesStatus_ = ValuesStatus::OutOfRange;
      return;
    }
    valuesStatus_ = ValuesStatus::Modified;
  }
}

PromptAnswer CParameterBar::Tell(const std::string& text, PromptIcon icon, PromptButtons buttons) {
  return prompt_.Message(WindowTitle(), text, buttons, icon);
}

// A transaction the user started tells of the lost link; the read the window makes on
// its own stays silent as its failures do, and every transaction ends silently when the
// user asked for the link to close.
void CParameterBar::LinkLost() {
  const bool tell = state_ != BarState::SilentRead && !main_.CloseAsked();
  Reset();
  if (tell) Tell(Text(IDS_LINK_LOST), PromptIcon::Error);
}

int CParameterBar::ReadTimeout() const { return settings_.timeoutMs; }

int CParameterBar::SetTimeout() const {
  return settings_.timeoutMs + (WireTarget(target_) == kSystemModule ? kSystemSetExtraMs : 0);
}

uint8_t CParameterBar::QueueRequest(uint8_t* frame, int timeoutMs, int priority) {
  // The newest tag replaces the previous one, and OnParameterReply matches against it alone. A
  // caller that still has to cancel the earlier request must save its tag beforehand.
  tag_ = engine_.Queue(this, WM_PARAMETER_REPLY, frame, reply_, timeoutMs, priority);
  return tag_;
}

// In the other states the entries are frozen and belong to the running sequence, so a file must
// neither be taken from them nor written into them.
bool CParameterBar::FileOperationAllowed() const { return state_ == BarState::NoLink || state_ == BarState::Ready; }

// ---- buttons ----

void CParameterBar::OnReadButton() { StartUserRead(IDS_PARAM_ASK_READ, IDS_PARAM_STATE_READING, BarState::UserRead); }

void CParameterBar::OnReadDefaultsButton() {
  StartUserRead(IDS_PARAM_ASK_DEFAULTS, IDS_PARAM_STATE_READING_DEFAULTS, BarState::DefaultsRead);
}

void CParameterBar::StartUserRead(StringId question, StringId operation, BarState state) {
  // SelectTarget may ask the user and decline, in which case nothing has been frozen yet. state_
  // must be set before StartRead, because QueueRead picks the command from it.
  if (state_ == BarState::Ready && SelectTarget(question)) {
    FreezeAll();
    SetOperationText(operation);
    state_ = state;
    StartRead();
  }
  UpdateTitle();
}

void CParameterBar::OnSetButton() {
  if (state_ == BarState::Ready && SelectTarget(IDS_PARAM_ASK_SET)) {
    FreezeAll();
    StartSet();
  }
  UpdateTitle();
}

// ---- read ----

void CParameterBar::StartRead() {
  index_ = catalogue_.NextPresent(-1);
  retries_ = 0;
  // The link may have gone while a question was open, so it is checked before anything is queued.
  if (!engine_.IsLinkUp()) {
    LinkLost();
    return;
  }
  QueueRead();
}

// (Re)builds the read request for index_ at the plain address of the target: the link
// engine shifts the destination of a queued buffer in place for the selected phase.
void CParameterBar::QueueRead() {
  const uint8_t command =
      state_ == BarState::DefaultsRead ? catalogue_.Definition().defaultsCommand : catalogue_.Definition().readCommand;
  uint8_t payload[9] = {};
  // Payload byte 8 lands at frame offset 5 + 8 = 13, the place of the index. Reads go to target_
  // itself, whereas sets go to WireTarget(target_).
  payload[8] = static_cast<uint8_t>(index_);
  BuildRequest(request_, ToBusAddress(target_), command, payload, sizeof payload);
  QueueRequest(request_, ReadTimeout());
}

void CParameterBar::OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) {
  if (message == WM_PARAMETER_REPLY) OnParameterReply(wParam, frame);
}

void CParameterBar::OnParameterReply(uint32_t wParam, uint8_t* frame) {
  if (state_ == BarState::PasswordChange) {
    OnPasswordChangeReply(wParam, frame);
    return;
  }
  ReplyStatus status;
  uint8_t* reply = nullptr;
  // A tag of 0 means that no reply is expected; OnSetReply sets it while its retry question is
  // open.
  if (tag_ == 0 || !CLinkEngine::MatchReply(wParam, frame, tag_, &status, &reply)) return;
  if (IsRead(state_)) {
    OnReadReply(status, reply);
  } else if (IsSet(state_)) {
    OnSetReply(status, reply);
  }
}

void CParameterBar::OnReadReply(ReplyStatus status, uint8_t* frame) {
  if (status == ReplyStatus::ReplyDropped) {
    LinkLost();
    return;
  }
  if (status != ReplyStatus::ReplyOk) {
    // A failed attempt repeats the same index until the retries are used up. Giving up drops all
    // limits, including those already received, because a half-finished read is no basis for
    // judging the entries.
    if (++retries_ > kReadRetries) {
      // Remembered here because state_ is overwritten before the message is due.
      const bool silent = state_ == BarState::SilentRead;
      catalogue_.ForEach([](int, CParameterValue& value) { value.ClearLimits(); });
      valuesStatus_ = ValuesStatus::NotRead;
      UnfreezeAll();
      state_ = BarState::Ready;
      UpdateTitle();
      if (!silent) Tell(Text(IDS_PARAM_READ_FAILED), PromptIcon::Error);
    } else {
      QueueRead();
    }
    return;
  }
  // A frame from another module is ignored and the request stays open.
  if (frame == nullptr || frame[3] != ToBusAddress(target_)) return;
  main_.NoteAnswered(target_);
  const uint8_t length = frame[1];
  const uint8_t oldTag = tag_;
  if (frame[4] == kValues && length >= 14) {
    // With 7 bytes outside the payload, a length of 28 gives (28 - 7) / 7 = 3 records.
    const size_t records = (length - kFrameOverhead) / kRecordSize;
    bool taken = false;
    for (size_t r = 0; r < records && index_ < catalogue_.SlotCount(); ++r) {
      const uint8_t* record = frame + kPayloadOffset + r * kRecordSize;
      const uint16_t value = BigEndian(record + 1);
      const uint16_t min = BigEndian(record + 3);
      const uint16_t max = BigEndian(record + 5);
      // Takes a record only for the awaited slot and with a value inside its own limits. index_
      // moves on with each one taken: with slots 4, 5 and 7 in the catalogue and records 4 to 7 in
      // the frame, record 6 is skipped and 7 still counts. Records therefore have to arrive in
      // ascending order.
      if (record[0] != index_ || value < min || value > max) continue;
      CParameterValue& slot = *catalogue_.Slot(index_);
      // A slot that an earlier read marked unknown comes back when the module reports it.
      if (!slot.IsKnown()) slot.MarkKnown();
      slot.SetLimits(value, min, max);
      index_ = catalogue_.NextPresent(index_);
      taken = true;
    }
    if (!taken) return;  // the engine delivers further frames or ends it at its deadline
    // Each useful reply gives one retry back, so scattered failures do not add up to an abort in a
    // long read.
    retries_ = std::max(0, retries_ - 1);
    if (index_ < catalogue_.SlotCount()) {
      QueueRead();
      // QueueRead has already put the new request's tag in tag_, so the answered request is
      // cancelled by the saved one.
      engine_.Cancel(oldTag);
      return;
    }
    engine_.Cancel(oldTag);
    ReadFinished();
  } else if (frame[4] == kNoSuchIndex && length >= 8 && frame[5] == index_) {
    // The module's parameters end below this index. Slots marked unknown are left out of range
    // checks, sets and file loading, and the read counts as complete.
    for (int i = index_; i < catalogue_.SlotCount(); ++i) {
      CParameterValue* slot = catalogue_.Slot(i);
      if (slot != nullptr && slot->IsKnown()) slot->MarkUnknown();
    }
    index_ = catalogue_.SlotCount();
    engine_.Cancel(oldTag);
    ReadFinished();
  }
}

void CParameterBar::ReadFinished() {
  switch (state_) {
    case BarState::RereadAfterDefaults:
    case BarState::SilentRead:
      // The entries keep their contents and are only compared again with the fresh system values.
      RecomputeStatus();
      UnfreezeAll();
      state_ = BarState::Ready;
      break;
    case BarState::UserRead:
      // The comment and the file name in the title described the entries that are now being
      // replaced.
      view_->SetCommentText(std::string());
      titleSuffix_.clear();
      catalogue_.ForEach([](int, CParameterValue& value) {
        if (value.IsKnown()) value.ShowSystemValue();
      });
      UnfreezeAll();
      valuesStatus_ = ValuesStatus::Consistent;
      state_ = BarState::Ready;
      break;
    case BarState::DefaultsRead:
      view_->SetCommentText(std::string());
      titleSuffix_ = Text(IDS_PARAM_STATE_FACTORY);
      catalogue_.ForEach([](int, CParameterValue& value) {
        if (value.IsKnown()) value.ShowSystemValue();
      });
      // The read of the defaults left them in place as system values. A second read fetches the
      // values really in force, so that IsChanged shows how the defaults in the entries differ
      // from them; the entries stay frozen until it ends.
      state_ = BarState::RereadAfterDefaults;
      StartRead();
      break;
    case BarState::ReadBeforeSet:
      ContinueSet();
      break;
    default:
      break;
  }
  UpdateTitle();
}

// ---- set ----

void CParameterBar::StartSet() {
  SetOperationText(IDS_PARAM_STATE_SETTING);
  // A set needs limits to check against and system values to find the changes, so unread values
  // are read first; ReadFinished then goes on to ContinueSet.
  if (state_ == BarState::Ready && valuesStatus_ == ValuesStatus::NotRead) {
    state_ = BarState::ReadBeforeSet;
    StartRead();
    return;
  }
  ContinueSet();
}

void CParameterBar::ContinueSet() {
  const std::string outside = UnacceptableNames();
  if (!outside.empty()) {
    UnfreezeAll();
    valuesStatus_ = ValuesStatus::OutOfRange;
    state_ = BarState::Ready;
    UpdateTitle();
    Tell(Text(IDS_PARAM_SET_OUT_OF_RANGE) + outside, PromptIcon::Error);
    return;
  }
  if (!ConfirmChanges()) {
    RecomputeStatus();
    UnfreezeAll();
    state_ = BarState::Ready;
    UpdateTitle();
    return;
  }
  state_ = main_.ParameterMemoryHealthy(WireTarget(target_)) ? BarState::SetChanged : BarState::SetAll;
  index_ = 0;
  AdvanceToSend();
  retries_ = 0;
  setCount_ = 0;
  if (!engine_.IsLinkUp()) {
    LinkLost();
    return;
  }
  if (index_ < catalogue_.SlotCount()) {
    SendParameter();
  } else {
    SetFinished();
  }
}

std::string CParameterBar::UnacceptableNames() const {
  std::string names;
  catalogue_.ForEach([&](int, CParameterValue& value) {
    if (value.IsKnown() && !value.IsAcceptable()) names += value.GetName() + "\n";
  });
  return names;
}

std::vector<int> CParameterBar::SlotsToSend() const {
  const BarState state = main_.ParameterMemoryHealthy(WireTarget(target_)) ? BarState::SetChanged : BarState::SetAll;
  std::vector<int> slots;
  for (int i = 0; i < catalogue_.SlotCount(); ++i)
    if (SendsValue(catalogue_.Slot(i), state)) slots.push_back(i);
  return slots;
}

// In SetChanged only the changed known parameters are sent; in SetAll (the parameter
// memory reported a fault) every known one.
bool CParameterBar::SendsValue(const CParameterValue* value, BarState state) {
  return value != nullptr && value->IsKnown() && (state == BarState::SetAll || value->IsChanged());
}

// From index_ on, the first parameter that is to be sent.
void CParameterBar::AdvanceToSend() {
  while (index_ < catalogue_.SlotCount() && !SendsValue(catalogue_.Slot(index_), state_)) ++index_;
}

void CParameterBar::SendParameter() {
  const uint16_t value = catalogue_.Slot(index_)->ValueToSend();
  uint8_t payload[11] = {};
  // The password block fills bytes 0 to 7, followed by the index and the value with its high byte
  // first: 0x1234 goes out as 0x12, 0x34.
  password_.CopyBlockTo(payload);
  payload[8] = static_cast<uint8_t>(index_);
  payload[9] = static_cast<uint8_t>(value >> 8);
  payload[10] = static_cast<uint8_t>(value);
  BuildRequest(request_, ToBusAddress(WireTarget(target_)), catalogue_.Definition().setCommand, payload, sizeof payload);
  // Wipes the local copy of the password block with stores that cannot be optimised away. request_
  // keeps its copy, because the link engine works on the queued buffer itself.
  for (uint8_t& byte : payload) *static_cast<volatile uint8_t*>(&byte) = 0;
  QueueRequest(request_, SetTimeout());
}

void CParameterBar::OnSetReply(ReplyStatus status, uint8_t* frame) {
  if (status == ReplyStatus::ReplyDropped) {
    LinkLost();
    return;
  }
  if (status != ReplyStatus::ReplyOk) {
    if (++retries_ > kSetRetries) {
      state_ = BarState::SilentRead;
      StartRead();
      UpdateTitle();
      Tell(Text(IDS_PARAM_SET_FAILED), PromptIcon::Error);
    } else {
      SendParameter();
    }
    return;
  }
  const int wire = WireTarget(target_);
  if (frame == nullptr || frame[3] != ToBusAddress(wire)) return;
  main_.NoteAnswered(wire);
  const uint8_t length = frame[1];
  const uint8_t oldTag = tag_;
  CParameterValue& value = *catalogue_.Slot(index_);
  const bool sameIndex = length >= 8 && frame[5] == index_;
  switch (frame[4]) {
    case kStored: {
      if (length < 10 || !sameIndex || BigEndian(frame + 6) != value.ValueToSend()) return;
      ++setCount_;
      retries_ = std::max(0, retries_ - 1);
      value.SetSystemValue(BigEndian(frame + 6));
      ++index_;
      AdvanceToSend();
      if (index_ < catalogue_.SlotCount()) {
        SendParameter();
        engine_.Cancel(oldTag);
      } else {
        engine_.Cancel(oldTag);
        SetFinished();
      }
      break;
    }
    case kStoreFailed: {
      if (!sameIndex) return;
      engine_.Cancel(oldTag);
      tag_ = 0;
      const PromptAnswer answer = Tell(Format(IDS_PARAM_SET_INTERNAL_ERROR, value.GetName()).value_or(""),
                                       PromptIcon::Error, PromptButtons::RetryCancel);
      if (!engine_.IsLinkUp()) {
        if (answer == PromptAnswer::Retry) LinkLost(); else Reset();
      } else if (answer == PromptAnswer::Retry) {
        SendParameter();
      } else {
        state_ = BarState::SilentRead;
        StartRead();
        UpdateTitle();
      }
      break;
    }
    case kRefused: {
      if (!sameIndex) return;
      engine_.Cancel(oldTag);
      state_ = BarState::SilentRead;
      StartRead();
      UpdateTitle();
      Tell(Format(IDS_PARAM_SET_REFUSED, value.GetName()).value_or(""), PromptIcon::Error);
      break;
    }
    case kPasswordNeeded: {
      engine_.Cancel(oldTag);
      password_.OpenRequired();
      RecomputeStatus();
      UnfreezeAll();
      state_ = BarState::Ready;
      UpdateTitle();
      break;
    }
    default:
      break;
  }
}

void CParameterBar::SetFinished() {
  UnfreezeAll();
  // Each entry due for sending has been confirmed, so entries and system values agree.
  valuesStatus_ = ValuesStatus::Consistent;
  titleSuffix_.clear();
  state_ = BarState::Ready;
  UpdateTitle();
  // In SetAll the count includes unchanged values as well, since those are sent too.
  const StringId text = setCount_ == 0   ? IDS_PARAM_SET_NOTHING
                        : setCount_ == 1 ? IDS_PARAM_SET_DONE_ONE
                                         : IDS_PARAM_SET_DONE_MANY;
  Tell(Text(text), PromptIcon::None);
}

// ---- parameter files ----

void CParameterBar::OnSaveButton() {
  if (!catalogue_.Definition().HasFiles() || !FileOperationAllowed()) return;
  const std::string extension = catalogue_.Definition().extension;
  const std::optional<std::string> path =
      prompt_.SaveFile(Format(IDS_PARAM_SAVE_TITLE, WindowTitle()).value_or(""),
                       FileFilterText(catalogue_.Definition().fileTypeName, extension), extension, lastPath_);
  // The state may have changed while the dialog was open, so permission is checked a second time.
  if (!path || !FileOperationAllowed()) return;
  SaveParameterFile(*path);
}

void CParameterBar::OnOpenButton() {
  if (!catalogue_.Definition().HasFiles() || !FileOperationAllowed()) return;
  const std::string extension = catalogue_.Definition().extension;
  const std::optional<std::string> path =
      prompt_.OpenFile(Format(IDS_PARAM_OPEN_TITLE, WindowTitle()).value_or(""),
                       FileFilterText(catalogue_.Definition().fileTypeName, extension), extension, lastPath_);
  if (!path || !FileOperationAllowed()) return;
  LoadParameterFile(*path);
}

bool CParameterBar::SaveParameterFile(const std::string& path) {
  if (!catalogue_.Definition().HasFiles() || !FileOperationAllowed()) return false;
  lastPath_ = path;
  FreezeAll();  // also takes the controls into the entries
  const StringId failure = WriteFileReplacing(path, ParameterFilePieces(catalogue_, view_->CommentText()));
  UnfreezeAll();
  // Only a successful save puts the file name in the title; after a failure the former suffix
  // stays.
  if (failure == 0) titleSuffix_ = " - " + FileNameOf(path);
  UpdateTitle();
  if (failure != 0) Tell(Text(failure), PromptIcon::Error);
  return failure == 0;
}

bool CParameterBar::LoadParameterFile(const std::string& path) {
  if (!catalogue_.Definition().HasFiles() || !FileOperationAllowed()) return false;
  lastPath_ = path;
  FreezeAll();
  std::string bytes;
  const StringId failure = ReadParameterFile(path, &bytes);
  ParameterFileContent content;
  if (failure != 0) {
    content.error = Text(failure);
  } else {
    content = ParseParameterFile(bytes, catalogue_);
  }
  // The file is read and parsed completely before the loop below writes an entry, so an error ends
  // the load ahead of that loop.
  if (!content.error.empty()) {
    UnfreezeAll();
    UpdateTitle();
    Tell(content.error, PromptIcon::Error);
    return false;
  }
  catalogue_.ForEach([&](int i, CParameterValue& value) {
    // Slots the module does not have are passed over. A known slot missing from the file is
    // emptied rather than left with its old value, which would otherwise pass for the file's.
    if (!value.IsKnown()) return;
    const std::optional<std::string>& text = content.texts[static_cast<size_t>(i)];
    if (text) {
      value.ParseFileText(*text, false);
    } else {
      value.ClearEntry();
    }
  });
  view_->SetCommentText(content.comment);
  titleSuffix_ = " - " + FileNameOf(path);
  // Offline or before a read there are no system values to compare with, so the status is left
  // alone.
  if (state_ == BarState::Ready && valuesStatus_ != ValuesStatus::NotRead) RecomputeStatus();
  UnfreezeAll();
  UpdateTitle();
  // Ignored parts do not make the load fail; they are reported once the sheet is usable again.
  if (!content.ignored.empty()) Tell(Text(IDS_PARAM_FILE_IGNORED) + content.ignored, PromptIcon::Exclamation);
  return true;
}

}  // namespace kestrava
