#include "service/CModuleControlDialog.h"

#include "app/Format.h"
#include "app/Prompt.h"
#include "app/StringTable.h"
#include "link/ConnectionSettings.h"
#include "link/LinkEngine.h"
#include "monitor/CMainDialog.h"
#include "monitor/PasswordAccess.h"
#include "service/CModuleInfoDialog.h"
#include "service/ModuleInfoText.h"

namespace kestrava {

namespace {

using B = ModuleControlButton;

constexpr uint8_t kOutputIsConnected = 0x55;
constexpr uint8_t kOutputIsDisconnected = 0x56;
constexpr uint8_t kPasswordRefused = 0x45;
constexpr uint8_t kIdentified = 0x58;
constexpr uint8_t kAllDone = 0x74;
constexpr uint8_t kAllRefused = 0x72;
constexpr uint8_t kAllInternalError = 0x73;
// Has two effects: it ends an output command to the whole system as refused, but in an information
// read it just skips the running hours.
constexpr uint8_t kNotSupported = 0x00;

// These range checks serve twice: Refresh enables the buttons by them, and the handlers test them
// again, so a click that arrives after the selection changed starts nothing.
bool IsInverter(int id) { return id >= kFirstInverter && id <= kLastInverter; }
bool TakesOutputCommands(int id) { return id == kSystemModule || IsInverter(id); }
bool TakesIdentify(int id) { return id >= kModuleOffBus && id <= kLastInverter; }
bool TakesInformation(int id) { return id >= kModuleOffBus && id <= kThreePhaseModule; }

}  // namespace

CModuleControlDialog::CModuleControlDialog(UiQueue& queue, CLinkEngine& engine, const ConnectionSettings& settings,
                                           const CMainDialog& main, PasswordAccess& password, CModuleInfoDialog& info,
                                           Prompt& prompt)
    : LinkClient(queue),
      engine_(engine),
      settings_(settings),
      main_(main),
      password_(password),
      info_(info),
      prompt_(prompt),
      caption_(Text(IDS_SERVICE_CAPTION)) {}

CModuleControlDialog::~CModuleControlDialog() { WipeRequestBlock(); }

// The bytes where an output command carries the password block; a later request that is
// shorter would leave them standing behind its own frame.
void CModuleControlDialog::WipeRequestBlock() {
  // Writing through volatile keeps the compiler from dropping the zeroing as dead stores, which
  // matters most in the destructor, where nothing reads the buffer afterwards.
  volatile uint8_t* block = request_ + kModuleCommandBlockOffset;
  for (int i = 0; i < PasswordAccess::kBlockSize; ++i) block[i] = 0;
}

// Sets the captions that stay fixed; those of Connect and Disconnect depend on the selection, so
// Refresh sets them.
void CModuleControlDialog::AttachView(ModuleControlDialogView* view) {
  view_ = view;
  if (view_ == nullptr) return;
  view_->SetButtonText(B::Identify, Text(IDS_SERVICE_IDENTIFY));
  view_->SetButtonText(B::Information, Text(IDS_SERVICE_INFORMATION));
  view_->SetButtonText(B::ClearLog, Text(IDS_SERVICE_CLEAR_LOG));
  view_->SetButtonText(B::Hide, Text(IDS_SERVICE_HIDE));
  if (!shown_) view_->Hide();
  Refresh();
}

// Changes the selection even while a command runs; that command keeps its own target_, so its
// replies are still checked against the module it was sent to.
void CModuleControlDialog::OpenFor(int moduleId) {
  selected_ = moduleId;
  Refresh();
  shown_ = true;
  if (view_ != nullptr) view_->Present();
}

// Derives the title and button states afresh from selected_, step_ and the link, so it can be
// called after any change. The title is kept in title_ even with no view attached.
void CModuleControlDialog::Refresh() {
  title_ = Text(IDS_SERVICE_TITLE_PREFIX);
  if (selected_ != -1) title_ += ModuleName(selected_, kNameFull);
  if (step_ != CommandStep::Idle) title_ += Text(IDS_SERVICE_BUSY_SUFFIX);
  const bool up = engine_.IsLinkUp();
  const bool ready = up && step_ == CommandStep::Idle;
  if (view_ != nullptr) {
    const bool all = selected_ == kSystemModule;
    view_->SetTitle(title_);
    view_->SetButtonText(B::Connect, Text(all ? IDS_SERVICE_CONNECT_ALL : IDS_SERVICE_CONNECT_MODULE));
    view_->SetButtonText(B::Disconnect, Text(all ? IDS_SERVICE_DISCONNECT_ALL : IDS_SERVICE_DISCONNECT_MODULE));
    view_->EnableButton(B::Connect, ready && TakesOutputCommands(selected_));
    view_->EnableButton(B::Disconnect, ready && TakesOutputCommands(selected_));
    view_->EnableButton(B::Identify, ready && TakesIdentify(selected_));
    view_->EnableButton(B::Information, ready && TakesInformation(selected_));
    view_->EnableButton(B::ClearLog, false);
    view_->ShowButton(B::ClearLog, false);
  }
  // Losing the link hides the window but leaves step_ alone; a command under way still ends
  // through the result of its request.
  if (!up && shown_) {
    shown_ = false;
    if (view_ != nullptr) view_->Hide();
  }
}

void CModuleControlDialog::OnHide() {
  shown_ = false;
  if (view_ != nullptr) view_->Hide();
}

bool CModuleControlDialog::CanStart() const { return engine_.IsLinkUp() && step_ == CommandStep::Idle; }

void CModuleControlDialog::OnConnectOutput() { StartOutputCommand(CommandStep::ConnectOutput); }

void CModuleControlDialog::OnDisconnectOutput() { StartOutputCommand(CommandStep::DisconnectOutput); }

// Connecting one inverter while another's output is connected goes out at once; every
// other output command is asked first.
void CModuleControlDialog::StartOutputCommand(CommandStep step) {
  if (CanStart() && TakesOutputCommands(selected_)) {
    // The target and step are set before the question is asked, so while it is open CanStart
    // refuses another command and a new selection does not redirect this one.
    target_ = selected_;
    step_ = step;
    resends_ = 0;
    const bool all = target_ == kSystemModule;
    const bool connect = step == CommandStep::ConnectOutput;
    bool send = connect && !all && main_.AnyOutputConnected();
    if (!send) {
      const StringId question = connect ? (all ? IDS_SERVICE_ASK_CONNECT_ALL : IDS_SERVICE_ASK_CONNECT_MODULE)
                                        : (all ? IDS_SERVICE_ASK_DISCONNECT_ALL : IDS_SERVICE_ASK_DISCONNECT_MODULE);
      // The link is tested again after the answer because it may have gone down while the question
      // was open.
      send = prompt_.Message(caption_, Text(question), PromptButtons::OkCancel, PromptIcon::Question) ==
                 PromptAnswer::Ok &&
             engine_.IsLinkUp();
    }
    if (send) {
      Send();
    } else {
      // Nothing has been queued at this point, so there is no request to cancel and no password
      // block to wipe.
      step_ = CommandStep::Idle;
      outcome_ = Outcome::NotAsked;
    }
  }
  Refresh();
}

void CModuleControlDialog::OnIdentify() {
  if (CanStart() && TakesIdentify(selected_)) {
    target_ = selected_;
    step_ = CommandStep::Identify;
    resends_ = 0;
    Send();
  }
  Refresh();
}

void CModuleControlDialog::OnInformation() {
  if (CanStart() && TakesInformation(selected_)) {
    target_ = selected_;
    // The text starts with the header for the target, and each accepted reply appends its piece.
    // The resend count is reset here but not between steps, so the whole read shares one
    // allowance.
    infoText_ = InfoHeaderText(target_);
    step_ = CommandStep::ReadIdentity;
    resends_ = 0;
    Send();
  }
  Refresh();
}

void CModuleControlDialog::OnClearLog() { Refresh(); }

// Builds the frame from step_ and target_ alone, so the same call serves a first send, a resend
// and the next step of a read. Output commands fetch the password block anew each time; for other
// steps it stays zero. The local copy is wiped as soon as the frame holds it.
void CModuleControlDialog::Send() {
  uint8_t block[PasswordAccess::kBlockSize] = {};
  const bool output = step_ == CommandStep::ConnectOutput || step_ == CommandStep::DisconnectOutput;
  if (output) password_.CopyBlockTo(block);
  BuildModuleCommand(request_, step_, target_, block);
  volatile uint8_t* scratch = block;
  for (int i = 0; i < PasswordAccess::kBlockSize; ++i) scratch[i] = 0;
  // tag_ now names the newest request, so callers that still have to cancel the previous one must
  // hold its tag themselves.
  tag_ = engine_.Queue(this, WM_MODULE_COMMAND_REPLY, request_, reply_,
                       ModuleCommandTimeoutMs(step_, target_, settings_.timeoutMs), kPriority);
}

void CModuleControlDialog::OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) {
  if (message != WM_MODULE_COMMAND_REPLY || step_ == CommandStep::Idle) return;
  ReplyStatus status;
  uint8_t* reply = nullptr;
  if (!CLinkEngine::MatchReply(wParam, frame, tag_, &status, &reply)) return;
  switch (status) {
    case ReplyStatus::ReplyDropped:
      if (main_.CloseAsked()) {  // the user closed the link: nothing to tell
        BackToIdle(Outcome::LinkError);
        break;
      }
      resends_ = kMaxResends;
      ResendOrGiveUp();
      break;
    case ReplyStatus::ReplyBad:
    case ReplyStatus::ReplyNone:
      ResendOrGiveUp();
      break;
    case ReplyStatus::ReplyOk:
      // A reply from elsewhere, or one the step does not take, is left to run into the
      // request's deadline, which then counts as a failure.
      if (reply[3] == ToBusAddress(target_)) HandleReply(tag_, reply);
      break;
  }
}

void CModuleControlDialog::HandleReply(uint8_t tag, const uint8_t* reply) {
  switch (step_) {
    case CommandStep::ConnectOutput:
    case CommandStep::DisconnectOutput:
      HandleOutputReply(tag, reply[4]);
      break;
    case CommandStep::Identify:
      if (reply[4] == kIdentified) Finish(tag, Outcome::Confirmed, std::string());
      break;
    case CommandStep::Idle:
      break;
    default:
      HandleInformationReply(tag, reply);
      break;
  }
}

// Replies to the output commands (no data):
//   one module:  0x55 output connected   0x56 output disconnected   0x45 password wanted
//   system (25): 0x74 done  0x72 refused  0x73 internal error  0x00 unknown command  0x45
bool CModuleControlDialog::HandleOutputReply(uint8_t tag, uint8_t code) {
  const bool connect = step_ == CommandStep::ConnectOutput;
  if (code == kPasswordRefused) {
    PasswordRequired(tag);
    return true;
  }
  // The system has its own set of codes, so 0x55 or 0x56 from it is not accepted here and the
  // request stays pending.
  if (target_ == kSystemModule) {
    switch (code) {
      case kAllDone: Finish(tag, Outcome::Confirmed, std::string()); return true;
      case kAllRefused: Finish(tag, Outcome::Refused, Text(IDS_SERVICE_REFUSED)); return true;
      case kAllInternalError: Finish(tag, Outcome::Refused, Text(IDS_SERVICE_INTERNAL_ERROR)); return true;
      case kNotSupported: Finish(tag, Outcome::Refused, Text(IDS_SERVICE_NOT_SUPPORTED)); return true;
      default: return false;
    }
  }
  // The code reports the state of the output, so its meaning depends on the command: 0x55 confirms
  // a connect but refuses a disconnect.
  if (code == kOutputIsConnected) {
    if (connect) Finish(tag, Outcome::Confirmed, std::string());
    else Finish(tag, Outcome::Refused, Text(IDS_SERVICE_REFUSED));
    return true;
  }
  if (code == kOutputIsDisconnected) {
    // If Format yields no value the message is empty, and Finish then ends the command without
    // showing a box.
    if (connect) Finish(tag, Outcome::Refused, Format(IDS_SERVICE_CANNOT_CONNECT, ModuleName(target_, kNameFull)).value_or(""));
    else Finish(tag, Outcome::Confirmed, std::string());
    return true;
  }
  return false;
}

// The information read accepts one reply code per step (see ModuleInfoText.h for the
// layouts); the bypass has no setting step and ends with 0x52, the three-phase
// controller with 0x78 or 0x51, any other module with 0x51.
bool CModuleControlDialog::HandleInformationReply(uint8_t tag, const uint8_t* reply) {
  const uint8_t code = reply[4];
  const uint8_t length = reply[1];
  switch (step_) {
    case CommandStep::ReadIdentity:
      if (code != 0x02 || length < 8) return false;
      Advance(tag, reply, InfoIdentityText(reply), CommandStep::ReadFirmware);
      return true;
    case CommandStep::ReadFirmware:
      if (code != 0x47) return false;
      Advance(tag, reply, InfoFirmwareText(reply), CommandStep::ReadMaker);
      return true;
    case CommandStep::ReadMaker:
      if (code != 0x49) return false;
      Advance(tag, reply, InfoMakerText(reply), target_ == kBypassModule ? CommandStep::ReadElectrical : CommandStep::ReadSetting);
      return true;
    case CommandStep::ReadSetting:
      if (code != 0x4B) return false;
      Advance(tag, reply, InfoSettingText(reply), CommandStep::ReadElectrical);
      return true;
    case CommandStep::ReadElectrical:
      if (code != 0x4D) return false;
      Advance(tag, reply, InfoElectricalText(reply), CommandStep::ReadExtensions);
      return true;
    case CommandStep::ReadExtensions:
      if (code != 0x4F) return false;
      Advance(tag, reply, InfoExtensionsText(reply), CommandStep::ReadRunningHours);
      return true;
    case CommandStep::ReadRunningHours:
      if (code == 0x76 && length >= 17) {
        Advance(tag, reply, InfoRunningHoursText(reply), CommandStep::ReadUptime);
      } else if (code == kNotSupported) {
        Advance(tag, reply, std::string(), CommandStep::ReadUptime);
      } else {
        return false;
      }
      return true;
    case CommandStep::ReadUptime: {
      const bool accepted = target_ == kBypassModule       ? code == 0x52
                            : target_ == kThreePhaseModule ? code == 0x78 || code == 0x51
                                                           : code == 0x51;
      if (!accepted || length < 12) return false;
      if (informationObserver_) informationObserver_(reply);
      engine_.Cancel(tag);
      infoText_ += InfoUptimeText(reply);
      info_.ShowText(infoText_);
      BackToIdle(Outcome::Confirmed);
      return true;
    }
    default:
      return false;
  }
}

// Appends a step's piece and queues the next step before ending the transaction just
// handled, so that the next request is already behind it in the engine's ring.
void CModuleControlDialog::Advance(uint8_t tag, const uint8_t* reply, const std::string& piece, CommandStep next) {
  // Before the next request is queued: the engine then writes its reply into the same buffer.
  if (informationObserver_) informationObserver_(reply);
  infoText_ += piece;
  step_ = next;
  Send();
  engine_.Cancel(tag);
}

// The state is idle and the view refreshed before the box appears. `message` must not refer to
// infoText_, which BackToIdle empties before the message is used.
void CModuleControlDialog::Finish(uint8_t tag, Outcome outcome, const std::string& message) {
  engine_.Cancel(tag);
  BackToIdle(outcome);
  if (!message.empty()) prompt_.Message(caption_, message, PromptButtons::Ok, PromptIcon::Error);
}

// The refused command is dropped, not held for a repeat; the user starts it again after the
// password window.
void CModuleControlDialog::PasswordRequired(uint8_t tag) {
  engine_.Cancel(tag);
  BackToIdle(Outcome::PasswordRequired);
  password_.OpenRequired();
}

void CModuleControlDialog::ResendOrGiveUp() {
  // Failures one to four send again; the fifth raises the count to 5, above the limit of 4, and
  // reports the link error.
  if (++resends_ <= kMaxResends) {
    Send();
    return;
  }
  BackToIdle(Outcome::LinkError);
  prompt_.Message(caption_, Text(IDS_LINK_ERROR), PromptButtons::Ok, PromptIcon::Error);
}

// The engine has let go of the request by now (cancelled, or ended with a failure), so
// its copy of the password block is wiped at once.
void CModuleControlDialog::BackToIdle(Outcome outcome) {
  WipeRequestBlock();
  step_ = CommandStep::Idle;
  resends_ = 0;
  infoText_.clear();
  outcome_ = outcome;
  Refresh();
}

}  // namespace kestrava
