/*
 * Builds the headless core with its views and three loops, connects, and then alternates between
 * pumping the core's queue and checking the run as a whole. The loops are stepped from inside the
 * pump's condition, so they share its thread with the program's own work. Poll cycles, reports and
 * the time limit are looked at between pump slices. The first failure text ends the main loop, and
 * every way out of Run passes through End, which closes an open link and prints the summary.
 */
#include "SoakRun.h"

#include <signal.h>

#include <cstdio>
#include <memory>

#include "SoakFigures.h"
#include "SoakInfoLoop.h"
#include "SoakLogTrace.h"
#include "SoakMainView.h"
#include "SoakParameterLoop.h"
#include "SoakPrompt.h"
#include "startup/FixedPhaseView.h"
#include "startup/SupervisorCore.h"

namespace kestrava::soak {

namespace {

constexpr auto kPumpSlice = std::chrono::milliseconds(200);
constexpr auto kCloseWait = std::chrono::seconds(60);

// Relies on both signals being blocked: they then stay pending and can be seen here without a
// handler. If the pending set cannot be read, the run simply goes on.
bool StopSignalPending() {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return false;
  return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1;
}

long Seconds(SoakClock::duration duration) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

void PrintLine(const nlohmann::ordered_json& json) {
  std::fputs((json.dump() + "\n").c_str(), stdout);
  // Standard output to a pipe or file is normally block-buffered; the flush lets a reader see each
  // line when it is printed.
  std::fflush(stdout);
}

class Soak {
 public:
  explicit Soak(const SoakSettings& settings)
      : settings_(settings),
        view_([this](CConnectionDialog& dialog) { return Confirm(dialog); }),
        phaseView_(core_.PhaseDialog(), settings.phase),
        context_{core_, prompt_, settings.busyLimit},
        parameters_(context_, Bar(), settings.parameterSlot, settings.parameterEvery),
        info_(context_, settings.infoEvery),
        log_(context_, settings.logUnit) {
    core_.PhaseDialog().AttachView(&phaseView_);
    core_.MainDialog().OnInitDialog(view_, 800, 600);
  }
  // phaseView_ is declared after core_ and so destroyed before it; detaching keeps the phase
  // dialog from holding a pointer to a view that is gone.
  ~Soak() { core_.PhaseDialog().AttachView(nullptr); }
  Soak(const Soak&) = delete;
  Soak& operator=(const Soak&) = delete;

  int Run() {
    CMainDialog& main = core_.MainDialog();
    // Set before connecting, because End computes the elapsed seconds from it even when the port
    // cannot be opened.
    start_ = SoakClock::now();
    main.OnConnect();
    if (main.ConnectionPhase() == 0)
      return End("the port " + settings_.port + " cannot be opened: " + core_.Engine().LastOpenError());
    cyclesAt_ = start_;
    nextReport_ = start_ + settings_.reportEvery;
    std::string failure;
    bool stopped = false;
    while (failure.empty() && !stopped) {
      // The condition does the work as well as the test: it steps the loops and ends the slice
      // early on a failure or a pending signal.
      core_.Queue().PumpUntil(
          [&] {
            failure = StepLoops(SoakClock::now());
            stopped = StopSignalPending();
            return !failure.empty() || stopped;
          },
          kPumpSlice);
      const auto now = SoakClock::now();
      // A failure from the loops is kept; the cycle check must not replace the first reason.
      if (failure.empty()) failure = CheckCycle(now);
      if (now >= nextReport_) {
        PrintLine(FiguresJson(Figures(now)));
        // Advances from the planned time, not from now, so delays do not add up: with a 10 s
        // interval, a report printed at 10.2 s is followed by one due at 20 s.
        nextReport_ += settings_.reportEvery;
      }
      if (settings_.duration.count() > 0 && now - start_ >= settings_.duration) break;
    }
    return End(failure);
  }

 private:
  CParameterBar& Bar() {
    if (settings_.parameterWindow == "bypass") return core_.BypassBar();
    if (settings_.parameterWindow == "system") return core_.SystemBar();
    // Any name other than "bypass" and "system" ends up here.
    return core_.InverterBar();
  }

  // The connection dialog confirmed with the driver's settings; nothing read at start.
  bool Confirm(CConnectionDialog& dialog) {
    ConnectionSettings& inForce = core_.Settings();
    inForce = dialog.Values();
    inForce.portName = settings_.port;
    if (settings_.baud != 0) inForce.baudRate = settings_.baud;
    if (settings_.timeoutMs != 0) inForce.timeoutMs = settings_.timeoutMs;
    inForce.readParametersAtStart = false;
    inForce.readLogAtStart = false;
    return true;
  }

  std::string StepLoops(SoakClock::time_point now) {
    // The list is built before the loop body runs, so all three loops are stepped, in this order,
    // even if the first fails; of several failures the earliest in the list is reported.
    for (std::string failure : {log_.Step(now), parameters_.Step(now), info_.Step(now)})
      if (!failure.empty()) return failure;
    return std::string();
  }

  // The poll cycle must keep completing cycles, and the link must stay open.
  std::string CheckCycle(SoakClock::time_point now) {
    const CMainDialog& main = core_.MainDialog();
    if (main.ConnectionPhase() == 0) return "the link closed by itself (" + core_.Engine().GetStateText() + ")";
    if (main.CompletedCycles() != cycles_) {
      cycles_ = main.CompletedCycles();
      // cyclesAt_ is when the count was last seen to change, and Run starts it at the connection.
      // With a stall of 60 s the first cycle too must complete within 60 s, and a count last
      // changed at 100 s fails the run at 160 s.
      cyclesAt_ = now;
    } else if (now - cyclesAt_ >= settings_.stall) {
      return "no poll cycle completed for " + std::to_string(Seconds(now - cyclesAt_)) + " s (link: " +
             core_.Engine().GetStateText() + ")";
    }
    return std::string();
  }

  SoakFigures Figures(SoakClock::time_point now) {
    SoakFigures figures;
    figures.seconds = std::chrono::duration<double>(now - start_).count();
    figures.cycles = core_.MainDialog().CompletedCycles();
    figures.state = view_.State();
    parameters_.AddTo(figures);
    info_.AddTo(figures);
    log_.AddTo(figures);
    figures.statesEntered = view_.StatesEntered();
    figures.messages = prompt_.Counts();
    figures.rssKb = ResidentKb();
    return figures;
  }

  // Closes the link in order as "Выход" does, then prints the summary.
  int End(std::string failure) {
    // Taken before OnExit, so the state, counts and messages describe the run and not its closing.
    const SoakFigures figures = Figures(SoakClock::now());
    CMainDialog& main = core_.MainDialog();
    if (main.ConnectionPhase() != 0) {
      main.OnExit();
      // The pump stands first in the condition, so the link gets its time to close after a failed
      // run too; a late close becomes the reason only if there was none before.
      if (!core_.Queue().PumpUntil([&] { return view_.Ended(); }, kCloseWait) && failure.empty())
        failure = "the link did not close in order within " + std::to_string(Seconds(kCloseWait)) + " s";
    }
    nlohmann::ordered_json summary;
    summary["summary"] = true;
    summary["verdict"] = failure.empty() ? "pass" : "fail";
    summary["reason"] = failure;
    summary.update(FiguresJson(figures));
    PrintLine(summary);
    if (!failure.empty()) std::fprintf(stderr, "kestrava-soak: FAILED: %s\n", failure.c_str());
    return failure.empty() ? 0 : 1;
  }

  const SoakSettings& settings_;
  // The order of these members matters, as they are initialised in it: the core takes the prompt,
  // the phase view and the context take the core, and the loops take the context. Bar() is called
  // during that initialisation and needs settings_ and core_ to be ready.
  SoakPrompt prompt_;
  SupervisorCore core_{prompt_};
  SoakMainView view_;
  FixedPhaseView phaseView_;
  SoakContext context_;
  SoakParameterLoop parameters_;
  SoakInfoLoop info_;
  SoakLogTrace log_;
  SoakClock::time_point start_{};
  SoakClock::time_point cyclesAt_{};
  SoakClock::time_point nextReport_{};
  uint32_t cycles_ = 0;
};

}  // namespace

int RunSoak(const SoakSettings& settings) {
  Soak soak(settings);
  return soak.Run();
}

}  // namespace kestrava::soak
