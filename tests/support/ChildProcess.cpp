/*
 * Spawns a program with its standard streams redirected, exchanges text with it over pipes and
 * collects its exit status. The constructor makes the pipes and keeps only our ends. Reading goes
 * through ReadInto, which appends to one buffer per stream and closes the descriptor at its end,
 * while the line readers only move an offset within that buffer. Wait, Ended and Stop all collect
 * the status through Reap, whose ended_ flag keeps a collected process id from being signalled
 * again.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>

extern char** environ;

namespace kestrava::test {
namespace {

using Clock = std::chrono::steady_clock;

// Callers fix a deadline once and ask for the rest before each read, so output arriving in small
// pieces cannot stretch the total wait. A passed deadline gives 0, which makes poll look without
// waiting.
std::chrono::milliseconds Left(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

// poll takes an int and reads a negative value as no limit, so the 64-bit count is held between 0
// and one day (86,400,000 ms).
int PollMilliseconds(std::chrono::milliseconds wait) {
  return static_cast<int>(std::clamp<int64_t>(wait.count(), 0, 24 * 3600 * 1000));
}

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Our environment with `changes` ("NAME=value") put in place of the entries they name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> all;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const std::string& change : changes) replaced = replaced || NameOf(change) == NameOf(text);
    if (!replaced) all.push_back(text);
  }
  all.insert(all.end(), changes.begin(), changes.end());
  return all;
}

// The pointers lead into `texts`, which must stay alive and unchanged until the spawn has
// returned. The closing null is how argv and envp mark their end.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The -1 makes a second call harmless and tells the other methods that the stream is gone.
void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args, const ChildOptions& options) {
  if (args.empty()) return;
  // Each pipe: [0] the read end, [1] the write end; ours are close-on-exec, so no other
  // child keeps them open.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  const bool inputPipe = options.input < 0;
  const bool outputPipe = options.output.kind == ChildSink::Kind::kPipe;
  const bool errorsPipe = options.errors.kind == ChildSink::Kind::kPipe;
  if ((inputPipe && ::pipe2(in, O_CLOEXEC) != 0) || (outputPipe && ::pipe2(out, O_CLOEXEC) != 0) ||
      (errorsPipe && ::pipe2(err, O_CLOEXEC) != 0)) {
    // Ends that were never made are still -1 and are skipped. pid_ stays -1, so Started() is
    // false.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      if (fd >= 0) ::close(fd);
    return;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inputPipe ? in[0] : options.input, STDIN_FILENO);
  const auto route = [&](const ChildSink& sink, int pipeEnd, int target) {
    switch (sink.kind) {
      case ChildSink::Kind::kPipe:
        posix_spawn_file_actions_adddup2(&actions, pipeEnd, target);
        break;
      case ChildSink::Kind::kFile:
        posix_spawn_file_actions_addopen(&actions, target, sink.path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        break;
      case ChildSink::Kind::kWithOutput:
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, target);
        break;
      case ChildSink::Kind::kInherit:
        break;
    }
  };
  // The actions run in the order they are added: output must be routed before errors, because
  // kWithOutput copies whatever descriptor 1 is by then.
  route(options.output, out[1], STDOUT_FILENO);
  route(options.errors, err[1], STDERR_FILENO);
  // Added after the sinks are opened, so a relative sink path is taken from our folder, but a
  // relative args[0] from the child's.
  if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());

  std::vector<std::string> argTexts = args;
  std::vector<std::string> environment = EnvironmentWith(options.environment);
  std::vector<char*> argv = Pointers(argTexts);
  std::vector<char*> envp = Pointers(environment);
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);

  // These ends belong to the child. If we kept our copy of a write end, reading would never reach
  // the end of the stream. A descriptor given by the caller is not in the list and stays open.
  for (int fd : {in[0], out[1], err[1]})
    if (fd >= 0) ::close(fd);
  input_ = in[1];
  outputFd_ = out[0];
  errorsFd_ = err[0];
}

ChildProcess::~ChildProcess() {
  if (Started() && !ended_) Stop(SIGTERM);
  for (int* fd : {&input_, &outputFd_, &errorsFd_}) CloseIfOpen(*fd);
}

bool ChildProcess::Send(const std::string& text) {
  if (input_ < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(input_, text.data() + done, text.size() - done);
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

void ChildProcess::CloseInput() { CloseIfOpen(input_); }

std::string ChildProcess::TakeLine(std::string& text, size_t& from) {
  // With "a\nb\npart" and `from` 0, the calls give "a" (from becomes 2), "b" (4), then an empty
  // string with `from` left at 4 until the line is completed.
  const size_t end = text.find('\n', from);
  if (end == std::string::npos) return {};
  std::string line = text.substr(from, end - from);
  from = end + 1;
  return line;
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  // The buffer is searched first, so a line that came with an earlier read is returned without
  // polling.
  while (output_.find('\n', outputLine_) == std::string::npos && ReadInto(outputFd_, output_, Left(deadline))) {
  }
  return TakeLine(output_, outputLine_);
}

std::string ChildProcess::ReadErrorLine(std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  while (errors_.find('\n', errorsLine_) == std::string::npos && ReadInto(errorsFd_, errors_, Left(deadline))) {
  }
  return TakeLine(errors_, errorsLine_);
}

const std::string& ChildProcess::WaitForLines(size_t count, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  // Counts from the start of the output, lines already taken by ReadLine included, and does not
  // move ReadLine's place.
  const auto lines = [&] { return static_cast<size_t>(std::count(output_.begin(), output_.end(), '\n')); };
  while (lines() < count && ReadInto(outputFd_, output_, Left(deadline))) {
  }
  return output_;
}

void ChildProcess::ReadToEnd(std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  // ReadSome also returns true when nothing arrived but a stream is open, so the clock test is
  // what ends the loop on a silent child.
  while (Clock::now() < deadline && ReadSome(Left(deadline))) {
  }
}

bool ChildProcess::ReadSome(std::chrono::milliseconds wait) {
  if (outputFd_ < 0 && errorsFd_ < 0) return false;
  // poll skips a negative descriptor and leaves its revents 0, so a stream that has ended needs no
  // special case.
  pollfd fds[2] = {{outputFd_, POLLIN, 0}, {errorsFd_, POLLIN, 0}};
  if (::poll(fds, 2, PollMilliseconds(wait)) > 0) {
    // Any event leads to a read, a hang-up without data too, because that read is what finds the
    // end and closes the descriptor.
    if (fds[0].revents != 0) ReadInto(outputFd_, output_, std::chrono::milliseconds(0));
    if (fds[1].revents != 0) ReadInto(errorsFd_, errors_, std::chrono::milliseconds(0));
  }
  return outputFd_ >= 0 || errorsFd_ >= 0;
}

// One read from `fd` into `into` once it is readable within `wait`; at its end (or on a
// read error) `fd` is closed and set to -1. True when bytes were read.
bool ChildProcess::ReadInto(int& fd, std::string& into, std::chrono::milliseconds wait) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, PollMilliseconds(wait)) <= 0) return false;
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) {
    CloseIfOpen(fd);
    return false;
  }
  into.append(buffer, static_cast<size_t>(n));
  return true;
}

int ChildProcess::UnreadOutput() const {
  int count = 0;
  return outputFd_ >= 0 && ::ioctl(outputFd_, FIONREAD, &count) == 0 ? count : -1;
}

void ChildProcess::Signal(int signal) {
  if (Started() && !ended_) ::kill(pid_, signal);
}

bool ChildProcess::Reap(bool block) {
  if (!Started()) return false;
  if (ended_) return true;
  int status = 0;
  if (::waitpid(pid_, &status, block ? 0 : WNOHANG) != pid_) return false;
  ended_ = true;
  // Exit code 3 gives 3; an end by SIGKILL (9) gives 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

int ChildProcess::Wait(std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  // Reap comes before the deadline test, so even a wait of 0 collects a child that has already
  // ended.
  while (!Reap(false)) {
    if (!Started() || Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

bool ChildProcess::Ended() { return Reap(false); }

int ChildProcess::Stop(int signal, std::chrono::milliseconds grace) {
  if (!Started()) return -1;
  // A child that ended by itself keeps its own status, and its process id, which may be in use
  // again, is not signalled.
  if (Reap(false)) return status_;
  ::kill(pid_, signal);
  if (Wait(grace) >= 0) return status_;
  ::kill(pid_, SIGKILL);
  // Blocking is fine here, since SIGKILL cannot be caught or ignored.
  Reap(true);
  return status_;
}

ChildRun RunToEnd(const std::vector<std::string>& args, const ChildOptions& options, std::chrono::milliseconds wait) {
  ChildProcess child(args, options);
  ChildRun run;
  if (!child.Started()) return run;
  child.CloseInput();
  // Reading must come before waiting: a child blocked on a full pipe would never end. Each of the
  // two steps may take up to `wait`.
  child.ReadToEnd(wait);
  run.status = child.Wait(wait);
  if (run.status < 0) {
    child.Signal(SIGKILL);
    run.status = child.Wait();
  }
  run.out = child.Output();
  run.err = child.Errors();
  return run;
}

}  // namespace kestrava::test
