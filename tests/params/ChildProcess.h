#pragma once
// A program run as a child process with pipes to its standard input, output and
// error, for the tests that run kestrava-cli against kestrava-sim. The child is killed
// by its id if it is still running when the object goes. Test thread only.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

extern char** environ;

namespace kestrava::test {

class ChildProcess {
 public:
  static constexpr int kGenerousMs = 120000;

  explicit ChildProcess(const std::vector<std::string>& args) {
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  ~ChildProcess() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    for (int fd : {in_, out_, err_})
      if (fd >= 0) ::close(fd);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  // Every Send so far wrote all its bytes.
  bool SentAll() const { return sent_; }
  void Send(const std::string& text) {
    const ssize_t written = ::write(in_, text.data(), text.size());
    sent_ = sent_ && written == static_cast<ssize_t>(text.size());
  }
  // Reads standard output until it holds `count` lines (or it ends).
  std::string ReadLines(size_t count) {
    while (static_cast<size_t>(std::count(output_.begin(), output_.end(), '\n')) < count && ReadSome(out_, output_)) {
    }
    return output_;
  }
  // Runs to its end: the exit status, with everything it printed in `out` and `errors`.
  int Finish(std::string* out, std::string* errors) {
    // Both pipes are drained together, so that a child filling one never blocks.
    bool outOpen = true;
    bool errOpen = true;
    while (outOpen || errOpen) {
      pollfd fds[2] = {{outOpen ? out_ : -1, POLLIN, 0}, {errOpen ? err_ : -1, POLLIN, 0}};
      if (::poll(fds, 2, kGenerousMs) <= 0) break;
      if (outOpen && fds[0].revents != 0) outOpen = ReadSome(out_, output_);
      if (errOpen && fds[1].revents != 0) errOpen = ReadSome(err_, errors_);
    }
    *out = output_;
    *errors = errors_;
    return Wait();
  }
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  static bool ReadSome(int fd, std::string& into) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kGenerousMs) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  bool waited_ = false;
  bool sent_ = true;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string output_;
  std::string errors_;
};

}  // namespace kestrava::test
