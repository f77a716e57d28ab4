// kestrava-nut: the Network UPS Tools driver of the power system. Parses its settings,
// takes the user it runs as, creates the driver socket, goes to the background unless
// told not to, and runs the driver until SIGTERM or SIGINT.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "app/FileWriter.h"
#include "nut/NutDriver.h"
#include "nut/NutDriverOptions.h"
#include "nut/UpsConf.h"

#ifndef KESTRAVA_VERSION
#define KESTRAVA_VERSION "0"
#endif

namespace {

using kestrava::FileWriter;
using kestrava::NutDriver;
using kestrava::NutDriverSettings;

constexpr const char* kDefaultUser = "nut";  // NUT's own user, which upsd runs as

int stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const int saved = errno;
  (void)!write(stopPipe[1], "s", 1);
  errno = saved;
}

bool InstallSignals() {
  if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGTERM, &action, nullptr) != 0 || sigaction(SIGINT, &action, nullptr) != 0) return false;
  signal(SIGPIPE, SIG_IGN);
  signal(SIGHUP, SIG_IGN);  // nothing to reload: the settings are read once
  return true;
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Started as root, the driver runs as `settings.user` (default nut) like NUT's own
// drivers; "-u root" keeps root. False with a message when the switch fails.
bool TakeUser(const NutDriverSettings& settings, std::string* error) {
  if (geteuid() != 0) return true;
  const std::string user = settings.user.empty() ? kDefaultUser : settings.user;
  if (user == "root") return true;
  const passwd* entry = getpwnam(user.c_str());
  if (entry == nullptr) {
    if (!settings.user.empty()) {
      *error = "there is no user " + user;
      return false;
    }
    std::fprintf(stderr, "kestrava-nut[%s]: there is no user %s; running as root\n", settings.upsName.c_str(),
                 user.c_str());
    return true;
  }
  if (initgroups(entry->pw_name, entry->pw_gid) != 0 || setgid(entry->pw_gid) != 0 || setuid(entry->pw_uid) != 0) {
    *error = "cannot run as " + user + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Leaves the foreground: the parent exits at once (without removing what the child
// keeps), the child starts a session of its own.
void Daemonise() {
  const pid_t child = fork();
  if (child < 0) return;  // stays in the foreground
  if (child > 0) _exit(0);
  setsid();
  if (chdir("/") != 0) return;
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
}

// The process id in STATEPATH/kestrava-nut-UPSNAME.pid, for upsdrvctl's stop, through the
// program's file writer (a failed write leaves the old file whole).
void WritePidFile(const std::string& path) {
  FileWriter(path).Replace(std::to_string(static_cast<int>(getpid())) + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  NutDriverSettings settings;
  kestrava::NutDriverRequest request;
  const std::string error =
      kestrava::ParseNutDriverOptions(argc, argv, kestrava::NutConfigFolder(), ReadFile, settings, request);
  if (request == kestrava::NutDriverRequest::Help) {
    std::fputs(kestrava::NutDriverUsage().c_str(), stdout);
    return 0;
  }
  if (request == kestrava::NutDriverRequest::Version) {
    std::printf("kestrava-nut %s\n", KESTRAVA_VERSION);
    return 0;
  }
  if (!error.empty()) {
    std::fprintf(stderr, "kestrava-nut: %s\n", error.c_str());
    return 2;
  }
  if (!InstallSignals()) {
    std::fprintf(stderr, "kestrava-nut: cannot install the signal handlers\n");
    return 1;
  }
  std::string failure;
  if (!TakeUser(settings, &failure)) {
    std::fprintf(stderr, "kestrava-nut[%s]: %s\n", settings.upsName.c_str(), failure.c_str());
    return 1;
  }

  NutDriver driver(settings, KESTRAVA_VERSION);
  const std::string socketPath = NutDriver::SocketPath(kestrava::NutStateFolder(), settings.upsName);
  if (!driver.Listen(socketPath, &failure)) {
    driver.Log(0, failure);
    return 1;
  }
  driver.Log(0, "serving " + settings.port + " on " + socketPath);
  if (!settings.foreground) {
    Daemonise();
    driver.UseSyslog();
  }
  const std::string pidPath = socketPath + ".pid";
  WritePidFile(pidPath);
  const int status = driver.Run(stopPipe[0]);
  std::remove(pidPath.c_str());
  return status;
}
