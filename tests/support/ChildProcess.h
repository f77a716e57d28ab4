#pragma once
// A program run as a child process by the tests and benchmarks that drive the
// executables (kestrava-cli, kestrava-sim, kestrava-nut, upsd, upsc): started with its
// arguments, environment and working folder, its standard input a pipe (or a given
// descriptor such as a terminal), its standard output and error pipes read with generous
// waits (or sent to a file, to ours, or nowhere). The child is ended by its own process
// id: SIGTERM, then SIGKILL if it is still running after a generous wait. Not
// thread-safe: one thread uses one object.

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace kestrava::test {

// How long a read, a wait or a run gives the child before it gives up: long enough for a
// loaded machine, short of the test's own time-out.
inline constexpr std::chrono::milliseconds kGenerousWait{120000};

// Where standard output or standard error of the child goes.
struct ChildSink {
  enum class Kind { kPipe, kInherit, kFile, kWithOutput };
  Kind kind = Kind::kPipe;
  std::string path;  // kFile: opened for appending, created if missing

  static ChildSink Pipe() { return {}; }                   // read by the test
  static ChildSink Inherit() { return {Kind::kInherit, {}}; }  // the test's own stream
  static ChildSink File(std::string path) { return {Kind::kFile, std::move(path)}; }
  static ChildSink Dropped() { return File("/dev/null"); }
  static ChildSink WithOutput() { return {Kind::kWithOutput, {}}; }  // standard error only: where output goes
};

// How a child is started; the setters chain: ChildOptions().ErrorsTo(ChildSink::Dropped()).
struct ChildOptions {
  std::vector<std::string> environment;  // "NAME=value", each replacing ours of that name
  std::string folder;                    // the working folder; empty: ours
  int input = -1;                        // a descriptor to be standard input (kept open by the caller); -1: a pipe
  ChildSink output;
  ChildSink errors;

  ChildOptions& WithEnvironment(std::vector<std::string> entries) {
    environment = std::move(entries);
    return *this;
  }
  ChildOptions& InFolder(std::string path) {
    folder = std::move(path);
    return *this;
  }
  ChildOptions& WithInput(int fd) {
    input = fd;
    return *this;
  }
  ChildOptions& OutputTo(ChildSink sink) {
    output = std::move(sink);
    return *this;
  }
  ChildOptions& ErrorsTo(ChildSink sink) {
    errors = std::move(sink);
    return *this;
  }
};

class ChildProcess {
 public:
  // Starts `args` (args[0] is the executable's path). Started() tells whether it ran.
  explicit ChildProcess(const std::vector<std::string>& args, const ChildOptions& options = {});
  // A child still running is stopped as Stop() does.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Writes `text` to standard input; false unless all of it was written.
  bool Send(const std::string& text);
  // Ends standard input, so the child reads its end.
  void CloseInput();

  // The next line of standard output (without its line feed) after the lines ReadLine
  // returned before; empty when none is complete within `wait` or the output ended.
  std::string ReadLine(std::chrono::milliseconds wait = kGenerousWait);
  // The same for standard error.
  std::string ReadErrorLine(std::chrono::milliseconds wait = kGenerousWait);
  // Reads standard output until it holds `count` lines in all, it ends or `wait` passes;
  // returns all of it so far.
  const std::string& WaitForLines(size_t count, std::chrono::milliseconds wait = kGenerousWait);
  // Reads standard output and error until both have ended (normally: the child ended) or
  // `wait` has passed. Both are read together, so a child filling one never blocks.
  void ReadToEnd(std::chrono::milliseconds wait = kGenerousWait);
  // Reads whatever arrives on standard output or error within `wait`; false once both
  // have ended (or neither is a pipe).
  bool ReadSome(std::chrono::milliseconds wait);
  // Everything read so far from standard output, and from standard error.
  const std::string& Output() const { return output_; }
  const std::string& Errors() const { return errors_; }
  // Bytes written to standard output that have not been read yet (-1 when not a pipe).
  int UnreadOutput() const;

  void Signal(int signal);
  // Waits for the end: the exit status, 128 + the signal's number when a signal ended it,
  // or -1 when it is still running after `wait` (or never started).
  int Wait(std::chrono::milliseconds wait = kGenerousWait);
  // True once it has ended (reaped without waiting).
  bool Ended();
  // Sends `signal` and waits up to `grace`, then kills it if it is still running;
  // returns the status as Wait does.
  int Stop(int signal = SIGTERM, std::chrono::milliseconds grace = std::chrono::seconds(30));

 private:
  bool Reap(bool block);
  bool ReadInto(int& fd, std::string& into, std::chrono::milliseconds wait);
  static std::string TakeLine(std::string& text, size_t& from);

  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
  int input_ = -1;
  int outputFd_ = -1;
  int errorsFd_ = -1;
  std::string output_;
  std::string errors_;
  size_t outputLine_ = 0;  // where the next ReadLine starts
  size_t errorsLine_ = 0;
};

// What a child run to its end printed, and how it ended (as ChildProcess::Wait says).
struct ChildRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `args` to its end with its standard input empty, its output and error read; a
// child still running after `wait` is killed (and its status is then 128 + SIGKILL).
ChildRun RunToEnd(const std::vector<std::string>& args, const ChildOptions& options = {},
                  std::chrono::milliseconds wait = kGenerousWait);

}  // namespace kestrava::test
