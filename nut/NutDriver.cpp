#include "nut/NutDriver.h"

#include <fcntl.h>
#include <poll.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <strings.h>
#include <vector>

#include "app/Prompt.h"
#include "nut/NutCycleMemory.h"
#include "nut/NutDeviceReads.h"
#include "nut/NutDriverState.h"
#include "nut/NutText.h"
#include "nut/NutVariables.h"
#include "startup/FixedPhaseView.h"
#include "startup/HeadlessMainView.h"
#include "startup/SupervisorCore.h"

namespace kestrava {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kCloseWait = std::chrono::seconds(60);
constexpr int kTrackingUnknown = 1;  // NUT's status of a command the driver does not handle
constexpr int kWholeWaitCycles = 4;  // how long a first publication waits for every unit's status

// Message boxes of the core go to the log; every question is answered no.
class LogPrompt : public Prompt {
 public:
  explicit LogPrompt(const NutDriver& driver) : driver_(driver) {}
  PromptAnswer Message(const std::string&, const std::string& text, PromptButtons buttons, PromptIcon) override {
    if (!quiet) driver_.Log(0, text);
    switch (buttons) {
      case PromptButtons::OkCancel:
      case PromptButtons::YesNoCancel:
      case PromptButtons::RetryCancel: return PromptAnswer::Cancel;
      case PromptButtons::YesNo: return PromptAnswer::No;
      case PromptButtons::Ok: break;
    }
    return PromptAnswer::Ok;
  }
  std::optional<std::string> OpenFile(const std::string&, const std::string&, const std::string&,
                                      const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> SaveFile(const std::string&, const std::string&, const std::string&,
                                      const std::string&) override {
    return std::nullopt;
  }
  bool quiet = false;

 private:
  const NutDriver& driver_;
};

// A pipe that the UI queue's wake-up hook writes to, so that poll() returns when the
// link engine has posted results.
class WakePipe {
 public:
  WakePipe() {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
  }
  ~WakePipe() {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;
  bool Valid() const { return fds_[0] >= 0; }
  int ReadEnd() const { return fds_[0]; }
  void Wake() const { (void)!write(fds_[1], "w", 1); }
  void Empty() const {
    char buffer[256];
    while (read(fds_[0], buffer, sizeof buffer) > 0) {
    }
  }

 private:
  int fds_[2];
};

bool Is(const std::string& word, const char* command) { return strcasecmp(word.c_str(), command) == 0; }

// The TRACKING id of a command's words ("... TRACKING <id>"), or empty.
std::string TrackingId(const std::vector<std::string>& words) {
  for (size_t i = 1; i + 1 < words.size(); ++i)
    if (Is(words[i], "TRACKING")) return words[i + 1];
  return std::string();
}

int MillisecondsUntil(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count()) + 1;
}

}  // namespace

NutDriver::NutDriver(const NutDriverSettings& settings, std::string version)
    : settings_(settings), version_(std::move(version)) {}

std::string NutDriver::SocketPath(const std::string& stateFolder, const std::string& upsName) {
  return stateFolder + "/kestrava-nut-" + upsName;
}

bool NutDriver::Listen(const std::string& path, std::string* error) { return server_.Listen(path, error); }

void NutDriver::UseSyslog() {
  openlog("kestrava-nut", LOG_PID, LOG_DAEMON);
  syslog_ = true;
}

void NutDriver::Log(int level, const std::string& text) const {
  if (level > settings_.debug) return;
  if (syslog_) {
    syslog(level == 0 ? LOG_NOTICE : LOG_DEBUG, "[%s] %s", settings_.upsName.c_str(), text.c_str());
    return;
  }
  std::fprintf(stderr, "kestrava-nut[%s]: %s\n", settings_.upsName.c_str(), text.c_str());
  std::fflush(stderr);
}

// One run of the driver's loop: the core with its headless views, the state told to
// the servers and the deadlines of the next connection attempt and publication.
class NutDriver::Session {
 public:
  Session(NutDriver& driver, WakePipe& wake)
      : driver_(driver),
        settings_(driver.settings_),
        prompt_(driver),
        core_(prompt_),
        main_(core_.MainDialog()),
        engine_(core_.Engine()),
        view_([this](CConnectionDialog& dialog) { return ConfirmConnection(dialog); }),
        phaseView_(core_.PhaseDialog(), settings_.phase),
        reads_(core_.Queue(), engine_) {
    facts_.version = driver.version_;
    core_.Queue().SetWakeup([&wake] { wake.Wake(); });
    core_.PhaseDialog().AttachView(&phaseView_);
    main_.OnInitDialog(view_, 800, 600);
    seenCycles_ = cyclesAtConnect_ = main_.CompletedCycles();
    loggedState_ = engine_.State();
  }
  ~Session() { core_.PhaseDialog().AttachView(nullptr); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens the link when it is due, tells the servers what the last cycle changed, and
  // returns how long the loop may wait before calling again (-1: until something happens).
  int Step(Clock::time_point now) {
    Reconnect(now);
    Publish(now);
    int timeout = -1;
    if (main_.ConnectionPhase() == 0) timeout = MillisecondsUntil(nextConnect_, now);
    if (cyclePending_) {
      const int untilPublish = MillisecondsUntil(nextPublish_, now);
      timeout = timeout < 0 ? untilPublish : std::min(timeout, untilPublish);
    }
    return timeout;
  }

  // Handles what the link engine has posted.
  void Drain() { core_.Queue().Drain(); }

  // The answer to one command of a server.
  std::string Answer(const std::vector<std::string>& words) {
    const std::string& command = words[0];
    if (Is(command, "PING")) return "PONG\n";
    if (Is(command, "DUMPALL")) return state_.Dump();
    if (Is(command, "INSTCMD") || Is(command, "SET")) {
      // Nothing is offered that changes the system, so upsd forwards no such request;
      // one that arrives anyway is refused.
      driver_.Log(0, "refused " + command + (words.size() > 1 ? " " + words[1] : "") + ": the driver is read-only");
      const std::string id = TrackingId(words);
      return id.empty() ? std::string() : "TRACKING " + id + " " + std::to_string(kTrackingUnknown) + "\n";
    }
    driver_.Log(1, "ignored the server's " + command);
    return std::string();
  }

  // The end in order: the servers hear that the data is stale, the socket goes, then
  // the link is closed and its worker ends.
  void End() {
    driver_.server_.Broadcast(state_.SetFresh(false));
    driver_.server_.Close();
    main_.OnExit();
    if (core_.Queue().PumpUntil([this] { return view_.Ended(); }, kCloseWait)) {
      driver_.Log(0, std::string("link ") + LinkStateName(engine_.State()));
    } else {
      driver_.Log(0, "the link did not close in time");
    }
  }

 private:
  // The connection dialog confirmed with the driver's settings; nothing is read at start.
  bool ConfirmConnection(CConnectionDialog& dialog) {
    ConnectionSettings& inForce = core_.Settings();
    inForce = dialog.Values();
    inForce.portName = settings_.port;
    if (settings_.baud != 0) inForce.baudRate = settings_.baud;
    if (settings_.timeoutMs != 0) inForce.timeoutMs = settings_.timeoutMs;
    inForce.readParametersAtStart = false;
    inForce.readLogAtStart = false;
    facts_.parameters = {{"port", settings_.port},
                         {"baud", std::to_string(inForce.baudRate)},
                         {"timeout", std::to_string(inForce.timeoutMs)},
                         {"phase", std::to_string(settings_.phase)}};
    facts_.parameters.insert(facts_.parameters.end(), settings_.otherKeys.begin(), settings_.otherKeys.end());
    return true;
  }

  // Opens the port at the start and again a while after the link has closed.
  void Reconnect(Clock::time_point now) {
    if (main_.ConnectionPhase() == 0 && linkOpened_) {
      linkOpened_ = false;
      nextConnect_ = now + kReconnectDelay;
      driver_.Log(0, "the link has closed; opening " + settings_.port + " again");
    }
    if (main_.ConnectionPhase() != 0 || now < nextConnect_) return;
    prompt_.quiet = true;  // the reason is logged below, once
    main_.OnConnect();
    prompt_.quiet = false;
    if (main_.ConnectionPhase() == 0) {
      const std::string error = engine_.LastOpenError();
      if (error != lastOpenError_) driver_.Log(0, error + "; trying again");
      lastOpenError_ = error;
      nextConnect_ = now + kReconnectDelay;
      return;
    }
    lastOpenError_.clear();
    linkOpened_ = true;
    cyclesAtConnect_ = main_.CompletedCycles();
    memory_.Reset(now);
    reads_.Reset(core_.Settings().timeoutMs);
    driver_.Log(1, "opened " + settings_.port);
  }

  // Stale while the link is down or the system has been silent for long (NutCycleMemory);
  // else the variables of every full cycle as the memory holds them, at most once per
  // kPublishInterval, followed by DATAOK. Coming back from stale (or at the start), a
  // cycle is published only once every unit the system reports answering has given its
  // status and the reads of a new connection are over, or after kWholeWaitCycles cycles,
  // so that the first publication is whole.
  void Publish(Clock::time_point now) {
    if (engine_.State() != loggedState_) {
      loggedState_ = engine_.State();
      const std::string reason = loggedState_ == LinkState::PortError ? engine_.PortFailureReason() : std::string();
      driver_.Log(0, std::string("link ") + LinkStateName(loggedState_) + (reason.empty() ? "" : ": " + reason));
    }
    if (main_.CompletedCycles() != seenCycles_) {
      seenCycles_ = main_.CompletedCycles();
      driver_.cycles_.store(seenCycles_);
      if (seenCycles_ != cyclesAtConnect_) {
        memory_.Take(main_.LastCycle(), now);
        reads_.Want(memory_.Held());
        cyclePending_ = true;
      }
    }
    NutSocketServer& server = driver_.server_;
    if (!engine_.IsLinkUp() || main_.ConnectionPhase() != 2 || memory_.SystemSilent()) {
      if (state_.Fresh()) driver_.Log(1, "the data is stale");
      server.Broadcast(state_.SetFresh(false));
      cyclePending_ = false;
      waitedCycles_ = 0;
      return;
    }
    if (!cyclePending_ || now < nextPublish_) return;
    cyclePending_ = false;
    const CycleReport& held = memory_.Held();
    if (!held.system) return;  // the system has not answered yet
    const bool whole = memory_.Whole() && reads_.Finished();
    if (!state_.Fresh() && !whole && ++waitedCycles_ < kWholeWaitCycles) return;
    NutDeviceInfo device = reads_.Info();
    if (reads_.TopModule() != 0) device.identification = main_.Lists().Identification(reads_.TopModule());
    NutValues values = NutVariablesOf(held, identification_, facts_, device);
    for (const auto& [name, value] : settings_.defaults) values.emplace(name, NutAscii(value));
    for (const auto& [name, value] : settings_.overrides) values[name] = NutAscii(value);
    server.Broadcast(state_.Publish(values));
    server.Broadcast(state_.SetFresh(true));
    waitedCycles_ = 0;
    nextPublish_ = now + kPublishInterval;
  }

  NutDriver& driver_;
  const NutDriverSettings& settings_;
  LogPrompt prompt_;
  SupervisorCore core_;
  CMainDialog& main_;
  CLinkEngine& engine_;
  HeadlessMainView view_;
  FixedPhaseView phaseView_;
  NutDriverState state_;
  NutDriverFacts facts_;
  NutCycleMemory memory_;
  NutDeviceReads reads_;
  const IdentificationOf identification_ = [this](int id) { return main_.Lists().Identification(id); };

  Clock::time_point nextConnect_ = Clock::now();
  Clock::time_point nextPublish_ = Clock::now();
  uint32_t seenCycles_ = 0;
  uint32_t cyclesAtConnect_ = 0;
  bool cyclePending_ = false;
  int waitedCycles_ = 0;
  bool linkOpened_ = false;
  std::string lastOpenError_;
  LinkState loggedState_ = LinkState::Closed;
};

int NutDriver::Run(int stopFd) {
  WakePipe wake;
  if (!wake.Valid()) {
    Log(0, "cannot create the wake-up pipe");
    return 1;
  }
  Session session(*this, wake);
  server_.SetLogger([this](const std::string& text) { Log(0, text); });
  const auto answer = [&session](const std::vector<std::string>& words) { return session.Answer(words); };
  for (;;) {
    const int sessionTimeout = session.Step(Clock::now());
    const int serverTimeout = server_.PollTimeoutMs();
    const int timeout = sessionTimeout < 0 ? serverTimeout
                        : serverTimeout < 0 ? sessionTimeout
                                            : std::min(sessionTimeout, serverTimeout);
    // Wait for the port's results, the servers, the stop signal or the next deadline.
    std::vector<pollfd> fds = {{stopFd, POLLIN, 0}, {wake.ReadEnd(), POLLIN, 0}};
    server_.AddPollDescriptors(fds);
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      Log(0, std::string("cannot wait for the port and the servers: ") + std::strerror(errno));
      break;
    }
    if ((fds[0].revents & POLLIN) != 0) break;
    wake.Empty();
    session.Drain();
    server_.Handle(fds, answer);
  }
  session.End();
  Log(1, "ended");
  return 0;
}

}  // namespace kestrava
