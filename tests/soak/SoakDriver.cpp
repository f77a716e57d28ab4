// kestrava-soak: runs the program's core against a port for a while with the poll
// cycle, a log window tracing, a parameter read-set-read loop and module information
// reads all at work, and checks that every transaction ends, the poll cycle never
// stops and every completed set is confirmed. Prints a JSON line of figures every
// --report seconds and a summary line; exit 0 passed, 1 failed, 2 bad arguments.
// tests/soak/soak.sh runs it against kestrava-sim with line faults.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "SoakRun.h"

namespace {

void AddSeconds(CLI::App& app, const char* name, std::chrono::seconds* value, const char* help, long min) {
  app.add_option_function<long>(name, [value](long seconds) { *value = std::chrono::seconds(seconds); }, help)
      ->type_name("S")
      ->check(CLI::Range(min, 24L * 3600 * 365))
      ->default_str(std::to_string(value->count()));
}

}  // namespace

int main(int argc, char** argv) {
  using kestrava::soak::SoakSettings;
  SoakSettings settings;
  CLI::App app{"Soak run of the program's core against a port (tests/soak/soak.sh runs it against kestrava-sim)",
               "kestrava-soak"};
  app.add_option("--port", settings.port, "the serial port or pty")->required()->type_name("NAME");
  app.add_option("--baud", settings.baud, "line speed (default: the connection dialog's)")->type_name("B");
  app.add_option("--timeout", settings.timeoutMs, "base time-out T of every transaction in ms")
      ->type_name("MS")
      ->check(CLI::Range(1, 60000));
  app.add_option("--phase", settings.phase, "phase 1 .. 3 chosen when the system has three")->check(CLI::Range(0, 3));
  AddSeconds(app, "--duration", &settings.duration, "how long to run; 0 until SIGINT or SIGTERM", 0);
  AddSeconds(app, "--report", &settings.reportEvery, "seconds between two lines of figures", 1);
  AddSeconds(app, "--stall", &settings.stall, "fail when no poll cycle completes for this long", 1);
  AddSeconds(app, "--busy-limit", &settings.busyLimit, "fail when a window stays busy with one transaction this long", 1);
  AddSeconds(app, "--info-every", &settings.infoEvery, "seconds between two module information reads", 1);
  AddSeconds(app, "--parameter-every", &settings.parameterEvery, "seconds between two parameter sets", 0);
  app.add_option("--log", settings.logUnit, "the unit whose log window traces: 0 .. 22, or 25 the system")
      ->type_name("UNIT")
      ->check(CLI::Range(0, 22) | CLI::IsMember({25}));
  app.add_option("--window", settings.parameterWindow, "the parameter window of the loop")
      ->check(CLI::IsMember({"inverter", "bypass", "system"}));
  app.add_option("--slot", settings.parameterSlot, "the numeric parameter the loop sets (catalogue slot)")
      ->check(CLI::Range(0, 63));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "kestrava-soak: %s\n", error.what());
    return 2;
  }
  // SIGINT and SIGTERM end the run with its summary: blocked before any thread starts,
  // so that no worker is interrupted by them, and looked for by the run.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  return kestrava::soak::RunSoak(settings);
}
