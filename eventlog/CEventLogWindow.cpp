#include "eventlog/CEventLogWindow.h"

#include "app/ByteHelpers.h"
#include "app/FileWriter.h"
#include "app/Format.h"
#include "app/ModuleNames.h"
#include "app/Prompt.h"
#include "app/StringTable.h"
#include "app/TextHelpers.h"
#include "eventlog/LogTextExport.h"
#include "eventlog/LogTexts.h"
#include "eventlog/LogTime.h"
#include "link/LinkEngine.h"
#include "monitor/CMainDialog.h"

namespace kestrava {

namespace {

// Log header: request 0x66 (no payload) -> reply 0x67, used from length 14:
//   | EF | L | dst | src | 67 | head hi lo | age of the newest entry, 5 bytes, ticks | CRC |
//     0    1   2     3     4    5  6         7 .. 11                                   12
// Log data: request 0x68, length 19:
//   | EF | 19 | dst | FE | 68 | 8 zero bytes | read pointer hi lo | stop pointer hi lo | CRC |
//                                5 .. 12        13 14                15 16
// -> reply 0x69 (0x6A: the module could not read its memory), used from length 11:
//   | EF | L | dst | src | 69 | next read pointer | remaining | entry bytes ... | CRC |
//                              5 6                 7 8         9 .. L-3
constexpr uint8_t kReadHeader = 0x66;
constexpr uint8_t kHeaderReply = 0x67;
constexpr uint8_t kReadData = 0x68;
constexpr uint8_t kDataReply = 0x69;
constexpr uint8_t kDataReplyMemoryError = 0x6A;
constexpr int kHeaderReplyMinLength = 14;
constexpr int kDataReplyMinLength = 11;
constexpr uint16_t kNoStopPointer = 0xFFFF;
constexpr int kDataExtraTimeoutMs = 800;
constexpr int kPriority = 0;
constexpr int kQuestionAfterFailures = 4;
// A read ends as endless when the module goes on reporting entries left while its
// remaining count has not fallen for this many data replies in a row, or once it has
// handed over more entries than a log can hold: the remaining count has 16 bits and no
// entry is shorter than one byte, so no log holds more than 65535 entries beyond those
// of the read's first reply.
constexpr int kMaxStalledReplies = 8;
constexpr uint32_t kMaxEntriesPerRead = 0xFFFF + kMaxFrameLength;

// The states in which IssueNext has a request to send for a reader. The failed states are not
// among them, so a failed reader rests until OnModuleStatus makes it due again.
bool IsDue(LogReaderState state) {
  return state == LogReaderState::NeedHeader || state == LogReaderState::Reading ||
         state == LogReaderState::ReadingStale;
}

}  // namespace

CEventLogWindow::CEventLogWindow(int moduleId, const Services& services)
    : LinkClient(*services.queue),
      moduleId_(moduleId),
      services_(services),
      baseTitle_(Format(IDS_LOG_TITLE, ModuleName(moduleId, kNameFull)).value_or(std::string())),
      title_(baseTitle_),
      readers_(moduleId == kSystemId ? kSystemReaders : 1),
      list_(readers_, services.describers) {}

CEventLogWindow::~CEventLogWindow() {
  // A request still outstanding ends here: no result may reach the buffers once they go.
  if (tag_ != 0) services_.engine->Cancel(tag_);
  // The view goes before the list it shows.
  list_.SetObserver(nullptr);
  view_.reset();
}

// The view becomes the list's observer before Restart empties the list and refreshes the title and
// buttons.
void CEventLogWindow::Initialise(std::unique_ptr<EventLogView> view) {
  view_ = std::move(view);
  list_.SetObserver(view_.get());
  Restart();
}

bool CEventLogWindow::LinkUp() const { return services_.engine->IsLinkUp(); }

// Returns null for a unit that this window does not read.
const ModuleLogReader* CEventLogWindow::Reader(int unit) const {
  if (IsSystemWindow()) return unit >= 0 && unit < kSystemReaders ? &readers_[unit] : nullptr;
  return unit == moduleId_ ? &readers_[0] : nullptr;
}

ModuleLogReader* CEventLogWindow::ReaderOf(int unit) {
  if (IsSystemWindow()) return unit >= 0 && unit < kSystemReaders ? &readers_[unit] : nullptr;
  return &readers_[0];
}

// ---- the request cycle ----

void CEventLogWindow::IssueNext() {
  // Stop and close take effect here, where no request is outstanding any more. They come before
  // the link check, so a close is completed on a dead link too.
  switch (state_) {
    case LogWindowState::StopRequested:
      state_ = LogWindowState::Stopped;
      Refresh();
      return;
    case LogWindowState::ClosingWindow:
    case LogWindowState::CloseAfterSave:
      list_.RemoveAll();
      if (saveDialogOpen_) {
        state_ = LogWindowState::CloseAfterSave;  // the end of the save dialog comes back here
      } else {
        Destroy();
      }
      return;
    default: break;
  }
  if (!LinkUp()) {
    // OnLinkLost acts only in the Waiting state, so the state is set first; the window then ends
    // up Stopped.
    state_ = LogWindowState::Waiting;
    OnLinkLost();
    return;
  }
  if (IsSystemWindow()) {
    // Cyclically from the reader after the current one; the current one is looked at last.
    int index = current_;
    // From reader 3 the search looks at 4, 5 and so on, wraps to 0 and ends at 3. Modules with
    // long logs thus take turns, one request each. If none is due, index comes back to current_,
    // and the branch below that sends nothing sets the window to Waiting.
    do {
      index = (index + 1) % kSystemReaders;
    } while (index != current_ && !IsDue(readers_[index].state));
    current_ = index;
  }
  ModuleLogReader& reader = readers_[Slot()];
  const uint8_t address = ToBusAddress(UnitOfSlot(Slot()));
  int timeoutMs = services_.settings->timeoutMs;
  if (reader.state == LogReaderState::NeedHeader) {
    BuildRequest(request_, address, kReadHeader, nullptr, 0);
  } else if (reader.state == LogReaderState::Reading || reader.state == LogReaderState::ReadingStale) {
    // The first eight payload bytes stay zero. The payload starts at frame byte 5, so offset 8 is
    // byte 13 (read pointer) and offset 10 is byte 15 (stop pointer); 5 + 12 + 2 gives the length
    // 19.
    uint8_t payload[12] = {};
    PutU16BE(payload + 8, reader.readPointer);
    // A log read before is fetched only back to the head of that read; a first read has no stop
    // pointer.
    PutU16BE(payload + 10, reader.hasBeenRead ? reader.previousHead : kNoStopPointer);
    BuildRequest(request_, address, kReadData, payload, sizeof payload);
    timeoutMs += kDataExtraTimeoutMs;
  } else {
    state_ = LogWindowState::Waiting;
    Refresh();
    return;
  }
  // A tag other than 0 stands for a request still outstanding. Every path that finishes with a
  // request must clear it, because OnLinkMessage and the destructor go by it.
  tag_ = services_.engine->Queue(this, WM_LOG_REPLY, request_, reply_, timeoutMs, kPriority);
  state_ = LogWindowState::Requesting;
  Refresh();
}

void CEventLogWindow::OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) {
  ReplyStatus status;
  uint8_t* reply = nullptr;
  // Drops results that do not belong to the current request, such as one that arrives after its
  // tag was cleared.
  if (message != WM_LOG_REPLY || tag_ == 0 || !CLinkEngine::MatchReply(wParam, frame, tag_, &status, &reply)) return;
  const uint8_t handled = tag_;
  // The result's content no longer matters once a stop or close is marked; its arrival is what
  // lets IssueNext complete it.
  if (state_ == LogWindowState::StopRequested || state_ == LogWindowState::ClosingWindow) {
    services_.engine->Cancel(handled);
    tag_ = 0;
    IssueNext();
    return;
  }
  if (state_ != LogWindowState::Requesting) return;
  switch (status) {
    // The request was dropped by the link, not failed by the module, so it does not count against
    // the reader's errors.
    case ReplyStatus::ReplyDropped:
      tag_ = 0;
      state_ = LogWindowState::Waiting;
      OnLinkLost();
      return;
    case ReplyStatus::ReplyBad:
    case ReplyStatus::ReplyNone:
      tag_ = 0;
      HandleFailure();
      return;
    case ReplyStatus::ReplyOk: break;
  }
  const int unit = UnitOfSlot(Slot());
  // A reply of another unit, of another kind or too short is left to the deadline.
  if (reply == nullptr || reply[3] != ToBusAddress(unit)) return;
  // Comes before the checks of code and length: any frame from the right unit shows that the
  // module is there.
  if (services_.mainDialog != nullptr) services_.mainDialog->NoteAnswered(unit);
  const LogReaderState readerState = readers_[Slot()].state;
  const uint8_t code = reply[4];
  const int length = reply[1];
  // The reply code must fit what the reader asked for. A mismatch leaves tag_ and state_ as they
  // are, so the request stays outstanding.
  if (readerState == LogReaderState::NeedHeader && code == kHeaderReply && length >= kHeaderReplyMinLength) {
    HandleHeader(reply, handled);
  } else if ((readerState == LogReaderState::Reading || readerState == LogReaderState::ReadingStale) &&
             (code == kDataReply || code == kDataReplyMemoryError) && length >= kDataReplyMinLength) {
    HandleData(reply, handled);
  }
}

void CEventLogWindow::HandleFailure() {
  ModuleLogReader& reader = readers_[Slot()];
  // Which half failed is kept, because OnModuleStatus resumes differently: a failed header is
  // asked for again, a failed read goes on from its read pointer.
  reader.state = reader.state == LogReaderState::NeedHeader ? LogReaderState::HeaderFailed : LogReaderState::ReadFailed;
  if (!reader.seen) Refresh();
  // Each good header or data reply takes one off the count, so occasional failures among good
  // replies do not add up to a question.
  if (reader.errorCount < kQuestionAfterFailures) {
    ++reader.errorCount;
  } else {
    reader.errorCount = 0;
    const std::string text =
        Format(IDS_LOG_LINK_ERROR, ModuleName(UnitOfSlot(Slot()), kNameFull)).value_or(std::string());
    // The message box can run an event loop. Meanwhile state_ is still Requesting with tag_ at 0,
    // so a status report starts no request, and a stop or close is only marked for the IssueNext
    // below.
    if (services_.prompt->Message(baseTitle_, text, PromptButtons::RetryCancel, PromptIcon::Error) !=
        PromptAnswer::Retry) {
      reader.state = LogReaderState::GivenUp;
      // Refusing a retry stops a single-module window, while the system window gives up this one
      // reader and goes on with the others. The check of state_ keeps a close made during the
      // question from being overwritten.
      if (!IsSystemWindow() && state_ == LogWindowState::Requesting) state_ = LogWindowState::StopRequested;
    }
  }
  IssueNext();
}

void CEventLogWindow::HandleHeader(const uint8_t* reply, uint8_t handledTag) {
  ModuleLogReader& reader = readers_[Slot()];
  if (reader.errorCount > 0) --reader.errorCount;
  reader.head = GetU16BE(reply + 5);
  if (reader.hasBeenRead && reader.previousHead == reader.head) {
    reader.state = LogReaderState::UpToDate;
  } else {
    uint64_t age = 0;
    for (int i = 7; i < 12; ++i) age = age << 8 | reply[i];
    reader.base = SubtractInterval(services_.clock->Now(), age * kLogTickMicroseconds);
    if (reader.hasBeenRead && NotLater(reader.base, reader.previousBase)) reader.base = NextMoment(reader.previousBase);
    reader.cursor = reader.base;
    reader.readPointer = reader.head;
    reader.remaining = 0xFFFF;
    reader.entriesRead = 0;
    reader.stalledReplies = 0;
    reader.cutShort = false;
    reader.entryLength = 0;
    reader.chainOpen = false;
    reader.anchored = true;
    reader.state = LogReaderState::Reading;
  }
  tag_ = 0;
  IssueNext();
  services_.engine->Cancel(handledTag);
}

void CEventLogWindow::HandleData(const uint8_t* reply, uint8_t handledTag) {
  const int slot = Slot();
  const int unit = UnitOfSlot(slot);
  ModuleLogReader& reader = readers_[slot];
  const int length = reply[1];
  if (reader.errorCount > 0) --reader.errorCount;
  const bool memoryError = reply[4] == kDataReplyMemoryError;
  bool goOn = true;
  bool cancelled = false;
  bool endless = false;
  const uint16_t remaining = GetU16BE(reply + 7);
  if (remaining > reader.remaining) {
    goOn = false;  // the log moved under the read: what is left of it is not used
  } else {
    reader.stalledReplies = remaining < reader.remaining ? 0 : reader.stalledReplies + 1;
    reader.remaining = remaining;
    reader.readPointer = GetU16BE(reply + 5);
    const bool reachesPreviousHead = reader.hasBeenRead && reader.readPointer == reader.previousHead;
    goOn = list_.TakeEntryBytes(slot, unit, reply + 9, static_cast<size_t>(length - 11), reachesPreviousHead);
    if (remaining == 0) goOn = false;
    endless = goOn && (reader.stalledReplies >= kMaxStalledReplies || reader.entriesRead > kMaxEntriesPerRead);
    if (endless || (goOn && memoryError)) {
      // No result may be handled while the message is open.
      services_.engine->Cancel(handledTag);
      tag_ = 0;
      cancelled = true;
    }
    if (endless) {
      // The reader gives up before the message, so that status reports meanwhile leave it be.
      goOn = false;
      reader.cutShort = true;
      reader.state = LogReaderState::GivenUp;
      const std::string text = Format(IDS_LOG_ENDLESS_READ, ModuleName(unit, kNameFull)).value_or(std::string());
      services_.prompt->Message(baseTitle_, text, PromptButtons::Ok, PromptIcon::Error);
      if (!IsSystemWindow() && state_ == LogWindowState::Requesting) state_ = LogWindowState::StopRequested;
    } else if (goOn && memoryError) {
      const std::string text = Format(IDS_LOG_MEMORY_ERROR, ModuleName(unit, kNameFull)).value_or(std::string());
      if (services_.prompt->Message(baseTitle_, text, PromptButtons::RetryCancel, PromptIcon::Error) !=
          PromptAnswer::Retry) {
        goOn = false;
        reader.cutShort = true;
      }
    }
  }
  if (!goOn && !endless) {
    reader.hasBeenRead = true;
    reader.previousHead = reader.head;
    reader.previousBase = reader.base;
    reader.state = reader.state == LogReaderState::ReadingStale ? LogReaderState::NeedHeader : LogReaderState::UpToDate;
  }
  tag_ = 0;
  IssueNext();
  if (!cancelled) services_.engine->Cancel(handledTag);
}

// ---- what the main window reports ----

void CEventLogWindow::OnModuleStatus(int moduleId, uint16_t logHead, const std::string& identification) {
  ModuleLogReader* reader = ReaderOf(moduleId);
  if (reader == nullptr) return;
  // Reports are ignored while the window is stopped, stopping or closing.
  if (state_ != LogWindowState::Requesting && state_ != LogWindowState::Waiting) return;
  reader->serialText = identification;
  const bool newlySeen = !reader->seen;
  reader->seen = true;
  bool trigger = false;
  switch (reader->state) {
    case LogReaderState::NotSeen:
      // Restart sets only the state and the seen flag; what was remembered of an earlier read is
      // dropped here, so the whole log is read again.
      reader->hasBeenRead = false;
      reader->errorCount = 0;
      reader->state = LogReaderState::NeedHeader;
      trigger = true;
      break;
    case LogReaderState::HeaderFailed:
      reader->state = LogReaderState::NeedHeader;
      trigger = true;
      break;
    case LogReaderState::Reading:
      // The running read is not disturbed; the change is noted, and HandleData asks for a new
      // header at its end.
      if (logHead != reader->head) reader->state = LogReaderState::ReadingStale;
      break;
    case LogReaderState::ReadFailed:
      // Resumes at the old read pointer instead of starting over. Being stale, the read is
      // followed by a fresh header request.
      reader->state = LogReaderState::ReadingStale;
      trigger = true;
      break;
    case LogReaderState::UpToDate:
      if (logHead != reader->head) {
        reader->state = LogReaderState::NeedHeader;
        trigger = true;
      }
      break;
    case LogReaderState::NeedHeader:
    case LogReaderState::ReadingStale:
    case LogReaderState::GivenUp: break;
  }
  if (!trigger && !newlySeen) return;
  // In the Requesting state the running cycle finds the newly due reader by itself, so a refresh
  // is enough.
  if (state_ == LogWindowState::Waiting) {
    IssueNext();
  } else {
    Refresh();
  }
}

void CEventLogWindow::OnModuleLost(int moduleId) {
  ModuleLogReader* reader = ReaderOf(moduleId);
  // The reader's state is left alone: a read under way goes on until it completes or fails.
  if (reader != nullptr) reader->seen = false;
  Refresh();
}

void CEventLogWindow::OnLinkLost() {
  // With a request outstanding, the loss arrives as a ReplyDropped result instead, which sets
  // Waiting and then calls this.
  if (state_ != LogWindowState::Waiting) return;
  state_ = LogWindowState::Stopped;
  Refresh();
}

void CEventLogWindow::Restart() {
  list_.RemoveAll();
  for (ModuleLogReader& reader : readers_) {
    reader.state = LogReaderState::NotSeen;
    reader.seen = false;
  }
  current_ = IsSystemWindow() ? 0 : moduleId_;
  list_.ResetLetters();
  state_ = LogWindowState::Waiting;
  // No reader is due yet, so this sends nothing: the window waits, or stops if the link is down.
  // Reading begins with the first OnModuleStatus.
  IssueNext();
}

void CEventLogWindow::ResumeIfStopped() {
  if (state_ != LogWindowState::Stopped || !LinkUp()) return;
  if (view_) view_->Restore();
  Restart();
}

void CEventLogWindow::Present() {
  if (state_ == LogWindowState::ClosingWindow || state_ == LogWindowState::CloseAfterSave) return;
  if (view_) view_->Restore();
  Refresh();
}

// ---- the commands ----

void CEventLogWindow::OnReadAgain() {
  if (state_ != LogWindowState::Stopped || !LinkUp()) {
    Refresh();
    return;
  }
  Restart();
  if (services_.mainDialog != nullptr) services_.mainDialog->NoteAnswered(moduleId_);
}

void CEventLogWindow::OnStop() {
  switch (state_) {
    case LogWindowState::Requesting:
      // The outstanding request's result completes the stop; in the Waiting case there is none to
      // wait for, so IssueNext is called directly.
      state_ = LogWindowState::StopRequested;
      Refresh();
      break;
    case LogWindowState::Waiting:
      state_ = LogWindowState::StopRequested;
      IssueNext();
      break;
    default: Refresh(); break;
  }
}

void CEventLogWindow::OnCloseButton() {
  if (state_ == LogWindowState::ClosingWindow || state_ == LogWindowState::CloseAfterSave) return;
  // Copied first, because Close may hand this window to discard and its members must not be used
  // afterwards.
  CMainDialog* main = services_.mainDialog;
  Close();
  if (main != nullptr) main->UpdateButtons();
}

void CEventLogWindow::Close() {
  // Closing twice (the main window ends while this one waits to close) changes nothing.
  if (state_ == LogWindowState::ClosingWindow || state_ == LogWindowState::CloseAfterSave) return;
  if (services_.mainDialog != nullptr && services_.mainDialog->LogWindows().Find(moduleId_) == this) {
    // The window takes over its own ownership from the main window's table, so it stays alive
    // until Destroy passes it on.
    self_ = services_.mainDialog->LogWindows().Take(moduleId_);
  }
  // Nothing is outstanding in these two states, so the close goes through at once, or after the
  // save dialog. Otherwise the window is hidden and waits for the result.
  if (state_ == LogWindowState::Stopped || state_ == LogWindowState::Waiting) {
    state_ = LogWindowState::ClosingWindow;
    IssueNext();
  } else {
    state_ = LogWindowState::ClosingWindow;
    Refresh();
  }
}

void CEventLogWindow::Destroy() {
  destroyed_ = true;
  if (view_) view_->Hide();
  // Must stay the last step, since discard receives the ownership of this object.
  if (self_ && services_.discard) services_.discard(std::move(self_));
}

// ---- title, buttons, status row ----

uint32_t CEventLogWindow::ActiveSet() const {
  if (state_ != LogWindowState::Requesting && state_ != LogWindowState::Waiting) return 0;
  uint32_t mask = 0;
  for (int slot = 0; slot < static_cast<int>(readers_.size()); ++slot) {
    const ModuleLogReader& reader = readers_[slot];
    const bool settled = reader.state == LogReaderState::HeaderFailed || reader.state == LogReaderState::ReadFailed ||
                         reader.state == LogReaderState::UpToDate;
    if (IsDue(reader.state) || (reader.seen && settled)) mask |= 1u << UnitOfSlot(slot);
  }
  return mask;
}

void CEventLogWindow::Refresh() {
  if (state_ == LogWindowState::ClosingWindow || state_ == LogWindowState::CloseAfterSave) {
    if (view_) view_->Hide();
    return;
  }
  const uint32_t active = ActiveSet();
  StringId suffix = IDS_LOG_STATE_READING;
  switch (state_) {
    case LogWindowState::StopRequested: suffix = IDS_LOG_STATE_STOPPING; break;
    case LogWindowState::Stopped: suffix = IDS_LOG_STATE_STOPPED; break;
    case LogWindowState::Requesting: suffix = IDS_LOG_STATE_READING; break;
    // While waiting, the title tells whether some module is still being followed or none is.
    case LogWindowState::Waiting: suffix = active == 0 ? IDS_LOG_STATE_WAITING : IDS_LOG_STATE_TRACING; break;
    default: break;
  }
  title_ = baseTitle_ + Text(suffix);
  if (view_) {
    view_->SetTitle(title_);
    // The same condition under which OnReadAgain restarts.
    view_->EnableButton(LogButton::ReadAgain, state_ == LogWindowState::Stopped && LinkUp());
    view_->EnableButton(LogButton::Stop, state_ == LogWindowState::Requesting || state_ == LogWindowState::Waiting);
    view_->EnableButton(LogButton::Save, list_.Rows().Count() > 0);
    view_->EnableButton(LogButton::Close, true);
  }
  if (list_.StatusRowPresent()) list_.SetStatusCell(2, ModuleSetText(active));
}

void CEventLogWindow::Tick() {
  // The status row appears with the first tick after the list has its reference time. Refresh
  // skips cell 2 while the row is missing, so it is called once more after the insertion.
  if (!list_.ReferenceTimeSet()) return;
  if (!list_.StatusRowPresent()) {
    list_.InsertStatusRow();
    Refresh();
  }
  const LogTime now = services_.clock->Now();
  list_.SetStatusCell(0, FormatLogTime(now));
  list_.SetStatusCell(1, FormatLogInterval(Distance(now, list_.ReferenceTime())));
}

// ---- the text file ----

std::string CEventLogWindow::ExportText() const {
  std::vector<ExportedUnit> units;
  for (int slot = 0; slot < static_cast<int>(readers_.size()); ++slot) {
    // Units that have not reported since the last restart are left out of the file's list.
    if (readers_[slot].state == LogReaderState::NotSeen) continue;
    units.push_back(ExportedUnit{ModuleName(UnitOfSlot(slot), kNameFull), readers_[slot].serialText});
  }
  return LogExportText(FormatLogTime(services_.clock->Now()), units, list_.Rows());
}

void CEventLogWindow::OnSave() {
  if (state_ == LogWindowState::ClosingWindow || state_ == LogWindowState::CloseAfterSave ||
      list_.Rows().Count() == 0) {
    Refresh();
    return;
  }
  std::string* lastPath = services_.lastSavePath;
  // Until the save has ended (its failure message included, which runs an event loop of
  // its own) a close only marks the window, which then goes here.
  saveDialogOpen_ = true;
  const std::optional<std::string> path = services_.prompt->SaveFile(
      Format(IDS_LOG_SAVE_TITLE, ModuleName(moduleId_, kNameFull)).value_or(std::string()),
      FileFilterText(IDS_LOG_TEXT_FILES, "txt"), "txt", lastPath != nullptr ? *lastPath : std::string());
  // A window closed while the dialog was open writes no file, even if a path was chosen.
  if (path && state_ != LogWindowState::ClosingWindow && state_ != LogWindowState::CloseAfterSave) {
    // Remembered before writing, so the next dialog proposes this path even when the write fails.
    if (lastPath != nullptr) *lastPath = *path;
    SaveTextFile(*path);
  }
  saveDialogOpen_ = false;
  // A close during the save that found no request outstanding, or whose result came in meanwhile,
  // has left CloseAfterSave. IssueNext now destroys the window, so nothing may follow this call.
  if (state_ == LogWindowState::CloseAfterSave) IssueNext();
}

bool CEventLogWindow::SaveTextFile(const std::string& path) {
  StringId failure = IDS_LOG_FILE_OPEN_FAILED;
  switch (FileWriter(path).Replace(ExportText())) {
    case FileWriteResult::Written: return true;
    case FileWriteResult::OpenFailed: failure = IDS_LOG_FILE_OPEN_FAILED; break;
    case FileWriteResult::WriteFailed: failure = IDS_LOG_FILE_WRITE_FAILED; break;
  }
  services_.prompt->Message(baseTitle_, Text(failure), PromptButtons::Ok, PromptIcon::Error);
  return false;
}

}  // namespace kestrava
