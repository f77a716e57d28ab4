// kestrava-sim: a simulated power system on a pseudo-terminal. Prints the terminal's path
// on its first line, takes control commands on standard input and ends cleanly on
// SIGINT, SIGTERM or "quit", removing the link it made.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/SimControl.h"
#include "sim/SimDemoUpdateFile.h"
#include "sim/SimOptions.h"
#include "sim/SimServer.h"
#include "sim/SimSteadyClock.h"
#include "sim/SimSystem.h"

namespace {

// Control answers kept while standard output is not read, before control lines wait too.
constexpr size_t kMaxWaitingOutput = 64 * 1024;

std::string ReadLink(const std::string& path) {
  char target[4096];
  const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  return n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
}

// Makes `path` a symbolic link to `target`. An existing symbolic link is replaced only
// when it points at a pseudo-terminal or at nothing (a link left by an earlier run);
// anything else stays as it is.
std::string MakeLink(const std::string& path, const std::string& target) {
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0) {
    if (!S_ISLNK(info.st_mode)) return path + " exists and is not a symbolic link; it is left alone";
    const std::string old = ReadLink(path);
    struct stat pointed {};
    const bool dangling = stat(path.c_str(), &pointed) != 0;
    if (!dangling && old.rfind("/dev/pts/", 0) != 0)
      return path + " is a symbolic link to " + old + ", not to a terminal; it is left alone";
    if (unlink(path.c_str()) != 0) return "cannot replace " + path + ": " + std::strerror(errno);
  }
  if (symlink(target.c_str(), path.c_str()) != 0) return "cannot link " + path + ": " + std::strerror(errno);
  return {};
}

void RemoveLink(const std::string& path, const std::string& target) {
  if (!path.empty() && ReadLink(path) == target) unlink(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrava::sim;
  // SIGINT and SIGTERM are blocked first thing, in every thread (the server's inherits
  // the mask), and taken synchronously from a signal descriptor by the main loop, so that
  // an end signal never cuts a file or the link short.
  signal(SIGPIPE, SIG_IGN);
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGINT);
  sigaddset(&endSignals, SIGTERM);
  const int signals = pthread_sigmask(SIG_BLOCK, &endSignals, nullptr) == 0 ? signalfd(-1, &endSignals, SFD_CLOEXEC) : -1;
  if (signals < 0) {
    std::perror("kestrava-sim: signal descriptor");
    return 1;
  }

  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("kestrava-sim %s\n", KESTRAVA_VERSION);
    return 0;
  }
  SimOptions options;
  bool help = false;
  const std::string error = ParseSimOptions(argc, argv, options, help);
  if (help) {
    std::fputs(SimHelpText(), stdout);
    return 0;
  }
  if (!error.empty()) {
    std::fprintf(stderr, "kestrava-sim: %s\n", error.c_str());
    return 2;
  }

  if (!options.updateFilePath.empty()) {
    const std::string written = WriteDemoUpdateFile(options.updateFilePath, options.seed);
    if (!written.empty()) {
      std::fprintf(stderr, "kestrava-sim: %s\n", written.c_str());
      return 1;
    }
  }

  SimSteadyClock clock;
  SimSystem system(options, clock);
  SimServerOptions serverOptions;
  serverOptions.baud = options.baud;
  serverOptions.halfDuplex = options.halfDuplex;
  serverOptions.faults = options.faults;
  serverOptions.seed = options.seed;
  SimServer server(system, serverOptions);
  std::string failure = server.Open();
  if (failure.empty() && !options.linkPath.empty()) failure = MakeLink(options.linkPath, server.slavePath());
  if (failure.empty()) failure = server.Start();
  if (!failure.empty()) {
    std::fprintf(stderr, "kestrava-sim: %s\n", failure.c_str());
    return 1;
  }
  std::printf("%s\n", server.slavePath().c_str());
  std::fflush(stdout);

  SimControl control(system, &server.faults());
  bool quit = false;
  bool stdinOpen = true;
  bool stdoutOpen = true;
  bool vanishReported = false;
  std::string pending;
  // Answers to control lines wait here until standard output takes them, so that a reader
  // that falls behind never keeps the loop from seeing an end signal; while too much waits,
  // no more control lines are read.
  std::string output;
  while (!quit) {
    const bool reading = stdinOpen && output.size() < kMaxWaitingOutput;
    pollfd fds[3] = {{signals, POLLIN, 0}, {reading ? 0 : -1, POLLIN, 0}, {output.empty() ? -1 : 1, POLLOUT, 0}};
    const int ready = poll(fds, 3, 200);
    if (ready < 0 && errno != EINTR) break;
    if ((fds[0].revents & POLLIN) != 0) break;
    if (server.vanished() && !vanishReported) {
      vanishReported = true;
      std::fprintf(stderr, "kestrava-sim: the port has vanished as asked (--vanish-after, --vanish-on)\n");
    }
    if ((fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      // At most PIPE_BUF bytes: a pipe that reports room takes them without blocking.
      const ssize_t n = write(1, output.data(), std::min<size_t>(output.size(), PIPE_BUF));
      if (n > 0) {
        output.erase(0, static_cast<size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        stdoutOpen = false;  // nobody reads the answers any more
        output.clear();
      }
    }
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char buffer[1024];
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n <= 0) {
      stdinOpen = false;  // no more control lines; serve until a signal
      continue;
    }
    pending.append(buffer, static_cast<size_t>(n));
    auto answer = [&](const std::string& text) {
      if (stdoutOpen) output += text + "\n";
    };
    for (size_t end; !quit && (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      answer(control.Execute(line, quit));
    }
    if (pending.size() > 4096) {
      pending.clear();
      answer("error: control line too long");
    }
  }
  // What the reader is still ready to take goes out; the rest is dropped rather than waited for.
  while (!output.empty() && stdoutOpen) {
    pollfd out = {1, POLLOUT, 0};
    if (poll(&out, 1, 0) <= 0) break;
    const ssize_t n = write(1, output.data(), std::min<size_t>(output.size(), PIPE_BUF));
    if (n <= 0) break;
    output.erase(0, static_cast<size_t>(n));
  }
  server.Stop();
  RemoveLink(options.linkPath, server.slavePath());
  std::fprintf(stderr, "kestrava-sim: %s\n", FaultCountsText(server.faults().counts()).c_str());
  return 0;
}
