#include "nut/NutDriver.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <strings.h>
#include <vector>

#include "app/Prompt.h"
#include "app/startup/FixedPhaseView.h"
#include "app/startup/HeadlessMainView.h"
#include "app/startup/SupervisorCore.h"
#include "nut/NutDriverState.h"
#include "nut/NutVariables.h"

namespace kestrava {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kCloseWait = std::chrono::seconds(60);
constexpr int kTrackingUnknown = 1;  // NUT's status of a command the driver does not handle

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

void NutDriver::Log(int level, const std::string& text) const {
  if (level > settings_.debug) return;
  std::fprintf(stderr, "kestrava-nut[%s]: %s\n", settings_.upsName.c_str(), text.c_str());
  std::fflush(stderr);
}

int NutDriver::Run(int stopFd) {
  WakePipe wake;
  if (!wake.Valid()) {
    Log(0, "cannot create the wake-up pipe");
    return 1;
  }
  LogPrompt prompt(*this);
  SupervisorCore core(prompt);
  core.Queue().SetWakeup([&wake] { wake.Wake(); });
  CMainDialog& main = core.MainDialog();
  CLinkEngine& engine = core.Engine();
  // The connection dialog is confirmed with the driver's settings; nothing is read at start.
  ConnectionSettings& inForce = core.Settings();
  HeadlessMainView view([this, &inForce](CConnectionDialog& dialog) {
    inForce = dialog.Values();
    inForce.portName = settings_.port;
    if (settings_.baud != 0) inForce.baudRate = settings_.baud;
    if (settings_.timeoutMs != 0) inForce.timeoutMs = settings_.timeoutMs;
    inForce.readParametersAtStart = false;
    inForce.readLogAtStart = false;
    return true;
  });
  FixedPhaseView phaseView(core.PhaseDialog(), settings_.phase);
  core.PhaseDialog().AttachView(&phaseView);
  main.OnInitDialog(view, 800, 600);

  NutDriverState state;
  const NutDriverFacts facts{version_, settings_.port};
  const IdentificationOf identification = [&main](int id) { return main.Lists().Identification(id); };

  const auto handler = [&](const std::vector<std::string>& words) -> std::string {
    const std::string& command = words[0];
    if (Is(command, "PING")) return "PONG\n";
    if (Is(command, "DUMPALL")) return state.Dump();
    if (Is(command, "INSTCMD") || Is(command, "SET")) {
      // Nothing is offered that changes the system, so upsd forwards no such request;
      // one that arrives anyway is refused.
      Log(0, "refused " + command + (words.size() > 1 ? " " + words[1] : "") + ": the driver is read-only");
      const std::string id = TrackingId(words);
      return id.empty() ? std::string() : "TRACKING " + id + " " + std::to_string(kTrackingUnknown) + "\n";
    }
    Log(1, "ignored the server's " + command);
    return std::string();
  };

  Clock::time_point nextConnect = Clock::now();
  Clock::time_point nextPublish = Clock::now();
  uint32_t seenCycles = main.CompletedCycles();
  uint32_t cyclesAtConnect = seenCycles;
  bool cyclePending = false;
  std::string lastOpenError;
  LinkState loggedState = engine.State();
  bool linkOpened = false;
  bool stop = false;

  while (!stop) {
    const Clock::time_point now = Clock::now();
    // The link: open it again a while after it has closed.
    if (main.ConnectionPhase() == 0 && linkOpened) {
      linkOpened = false;
      nextConnect = now + kReconnectDelay;
      Log(0, "the link has closed; opening " + settings_.port + " again");
    }
    if (main.ConnectionPhase() == 0 && now >= nextConnect) {
      prompt.quiet = true;
      main.OnConnect();
      prompt.quiet = false;
      if (main.ConnectionPhase() == 0) {
        const std::string error = engine.LastOpenError();
        if (error != lastOpenError) Log(0, error + "; trying again");
        lastOpenError = error;
        nextConnect = now + kReconnectDelay;
      } else {
        lastOpenError.clear();
        linkOpened = true;
        cyclesAtConnect = main.CompletedCycles();
        Log(1, "opened " + settings_.port);
      }
    }

    // The data: stale while the link is down or the system is silent, published after
    // every full cycle in which the system answered.
    if (engine.State() != loggedState) {
      loggedState = engine.State();
      Log(0, std::string("link ") + LinkStateName(loggedState));
    }
    if (main.CompletedCycles() != seenCycles) {
      seenCycles = main.CompletedCycles();
      cycles_.store(seenCycles);
      cyclePending = true;
    }
    const CycleReport& last = main.LastCycle();
    const bool haveCycle = seenCycles != cyclesAtConnect;
    if (!engine.IsLinkUp() || main.ConnectionPhase() != 2 || (haveCycle && last.systemMissedInRow >= 2)) {
      server_.Broadcast(state.SetFresh(false));
      cyclePending = false;
    } else if (cyclePending && haveCycle && last.system && now >= nextPublish) {
      server_.Broadcast(state.Publish(NutVariablesOf(last, identification, facts)));
      server_.Broadcast(state.SetFresh(true));
      cyclePending = false;
      nextPublish = now + kPublishInterval;
    }

    // Wait for the port's results, the servers, the stop signal or the next deadline.
    std::vector<pollfd> fds = {{stopFd, POLLIN, 0}, {wake.ReadEnd(), POLLIN, 0}};
    server_.AddPollDescriptors(fds);
    int timeout = -1;
    if (main.ConnectionPhase() == 0) timeout = MillisecondsUntil(nextConnect, now);
    if (cyclePending) {
      const int untilPublish = MillisecondsUntil(nextPublish, now);
      timeout = timeout < 0 ? untilPublish : std::min(timeout, untilPublish);
    }
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      Log(0, "poll failed");
      break;
    }
    if ((fds[0].revents & POLLIN) != 0) stop = true;
    wake.Empty();
    core.Queue().Drain();
    server_.Handle(fds, handler);
  }

  // The end in order: the servers hear that the data is stale, the socket goes, then
  // the link is closed and its worker ends.
  server_.Broadcast(state.SetFresh(false));
  server_.Close();
  main.OnExit();
  if (core.Queue().PumpUntil([&view] { return view.Ended(); }, kCloseWait)) {
    Log(0, std::string("link ") + LinkStateName(engine.State()));
  } else {
    Log(0, "the link did not close in time");
  }
  core.PhaseDialog().AttachView(nullptr);
  Log(1, "ended");
  return 0;
}

}  // namespace kestrava
