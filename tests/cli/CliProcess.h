/*
 * Runs the command-line tool as a child process and returns its exit status with standard output
 * and standard error captured separately. The child writes into two pipes; the parent closes its
 * own write ends, since end of file would otherwise never arrive, drains both pipes, and then
 * reaps the child.
 */
#pragma once
// kestrava-cli run as a process: its exit status and everything it printed.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kestrava::test {

struct CliRun {
  // Stays -1 if the pipes cannot be made, and is -1 for a child ended by a signal; a failed exec
  // gives 127.
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs kestrava-cli with `args` until it ends (each output waits at most 60 s).
inline CliRun RunCli(const std::vector<std::string>& args) {
  std::vector<std::string> all = {KESTRAVA_CLI_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into the strings of `all`, which must stay unchanged until the exec.
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  CliRun run;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  // Both pipes are polled together, so a child filling one cannot stall while the other is read.
  while (open > 0 && ::poll(fds, 2, 60000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got <= 0) {
        ::close(fds[i].fd);
        // poll ignores negative descriptors, so a finished stream drops out.
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? run.out : run.err).append(chunk, static_cast<size_t>(got));
    }
  }
  for (const pollfd& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace kestrava::test
