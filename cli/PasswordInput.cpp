#include "cli/PasswordInput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <CLI/CLI.hpp>

#include "access/CPasswordDialog.h"
#include "access/PackPassword.h"
#include "app/TextHelpers.h"
#include "cli/InterruptWatcher.h"

namespace kestrava {

namespace {

// A password line is short; anything longer than this is not a password file.
constexpr size_t kMaxLine = 256;
// Permission bits that let others than the file's owner read or write it.
constexpr mode_t kOthersMayReadOrWrite = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

// Cuts `text` at its first LF, and a CR before it.
void FirstLine(std::string& text) {
  const size_t end = text.find('\n');
  if (end != std::string::npos) {
    // Shrinking a string leaves the old bytes in its storage, so they are overwritten first.
    // "abc\r\nrest" becomes "abc" here in two cuts: from the LF on, then the CR.
    for (size_t i = end; i < text.size(); ++i) text[i] = 'x';
    text.resize(end);
  }
  if (!text.empty() && text.back() == '\r') {
    text.back() = 'x';
    text.pop_back();
  }
}

// Closes the descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The file's permissions, looked at on the open file, so that they are those of the
// file read. False with `*error` when others than its owner may read or write it.
bool IsPrivate(int fd, const std::string& path, std::string* error) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if ((status.st_mode & kOthersMayReadOrWrite) == 0) return true;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  *error = path + ": the password file may be read or written by others than its owner (mode " + mode +
           "), so its password is no secret; it is not used. Make it private: chmod 600 " + path;
  return false;
}

// The password file opened for reading; -1 with `*error` when it cannot be opened or
// is not private.
int OpenPrivate(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return -1;
  }
  if (IsPrivate(fd, path, error)) return fd;
  ::close(fd);
  return -1;
}

bool ReadFirstLine(const std::string& path, std::string& line, std::string* error) {
  const Descriptor file(OpenPrivate(path, error));
  if (file.get() < 0) return false;
  char buffer[kMaxLine + 1];
  size_t used = 0;
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer + used, sizeof buffer - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = "cannot read " + path + ": " + std::strerror(errno);
      ok = false;
      break;
    }
    used += static_cast<size_t>(got);
    if (got == 0 || used == sizeof buffer || std::memchr(buffer, '\n', used) != nullptr) break;
  }
  if (ok && used == sizeof buffer && std::memchr(buffer, '\n', used) == nullptr) {
    *error = path + ": the first line is too long for a password";
    ok = false;
  }
  WipeText(line);
  if (ok) {
    line.assign(buffer, used);
    FirstLine(line);
  }
  WipeBytes(buffer, sizeof buffer);
  return ok;
}

// The terminal without echo while a password is typed; its settings as they were when
// this ends. Typed line feeds are still echoed, and the characters that would stop or
// quit the program (Ctrl-Z, Ctrl-\) do nothing meanwhile, so it cannot be left waiting in
// the background or killed with the echo off. Ctrl-C still interrupts.
class HiddenInput {
 public:
  HiddenInput() : changed_(::tcgetattr(STDIN_FILENO, &saved_) == 0) {
    if (!changed_) return;
    termios quiet = saved_;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    quiet.c_cc[VSUSP] = _POSIX_VDISABLE;
    quiet.c_cc[VQUIT] = _POSIX_VDISABLE;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  ~HiddenInput() {
    if (changed_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;

 private:
  termios saved_{};
  bool changed_;
};

// Reads the typed line into `buffer` (at most kMaxLine bytes, without its LF); waits for
// the terminal and for an interrupt at once.
TypedLine ReadTypedLine(char* buffer, size_t* used, const InterruptWatcher& interrupts) {
  for (;;) {
    pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {interrupts.Descriptor(), POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return TypedLine::Ended;
    }
    if (interrupts.Interrupted() || waits[1].revents != 0) return TypedLine::Interrupted;
    if (waits[0].revents == 0) continue;
    const ssize_t got = ::read(STDIN_FILENO, buffer + *used, kMaxLine - *used);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return *used == 0 ? TypedLine::Ended : TypedLine::Read;
    const void* end = std::memchr(buffer + *used, '\n', static_cast<size_t>(got));
    *used += static_cast<size_t>(got);
    if (end != nullptr) {
      *used = static_cast<size_t>(static_cast<const char*>(end) - buffer);
      return TypedLine::Read;
    }
    if (*used == kMaxLine) return TypedLine::Read;
  }
}

}  // namespace

TypedLine ReadHiddenLine(const std::string& prompt, std::string& line, const InterruptWatcher* interrupts) {
  WipeText(line);
  if (!::isatty(STDIN_FILENO)) return TypedLine::Ended;
  std::optional<InterruptWatcher> own;
  if (interrupts == nullptr) interrupts = &own.emplace();
  char buffer[kMaxLine];
  size_t used = 0;
  TypedLine result = TypedLine::Ended;
  {
    const HiddenInput hidden;
    std::fprintf(stderr, "%s", prompt.c_str());
    std::fflush(stderr);
    result = ReadTypedLine(buffer, &used, *interrupts);
  }
  // Nothing was echoed: what follows starts on a line of its own.
  if (result == TypedLine::Interrupted) std::fputc('\n', stderr);
  if (result == TypedLine::Read) {
    line.assign(buffer, used);
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  WipeBytes(buffer, sizeof buffer);
  return result;
}

PasswordInput::PasswordInput(std::string option, std::string purpose)
    : option_(std::move(option)), purpose_(std::move(purpose)) {}

PasswordInput::~PasswordInput() = default;

void PasswordInput::AddTo(CLI::App& app, const std::string& description) {
  app.add_option_function<std::string>(
         option_,
         [this](const std::string& path) {
           // A separate flag, so that the choice of source in Read does not depend on what the
           // path contains.
           given_ = true;
           path_ = path;
         },
         description)
      ->type_name("FILE");
}

bool PasswordInput::CanAsk() { return ::isatty(STDIN_FILENO) == 1; }

bool PasswordInput::CheckFile(std::string* error) const {
  return !given_ || Descriptor(OpenPrivate(path_, error)).get() >= 0;
}

bool PasswordInput::Read(std::string& password, bool mayAsk, const std::string& prompt, std::string* error,
                         const InterruptWatcher* interrupts) {
  error->clear();
  interrupted_ = false;
  WipeText(password);
  if (given_) return ReadFirstLine(path_, password, error);
  if (!mayAsk || !CanAsk()) return false;
  switch (ReadHiddenLine(prompt, password, interrupts)) {
    case TypedLine::Read: return true;
    case TypedLine::Interrupted:
      interrupted_ = true;
      *error = "interrupted";
      return false;
    case TypedLine::Ended: break;
  }
  *error = "no " + purpose_ + " was typed";
  return false;
}

bool PasswordInput::ReadInto(CPasswordDialog& window, bool mayAsk, const std::string& prompt, std::string* error,
                             const InterruptWatcher* interrupts) {
  std::string password;
  if (!Read(password, mayAsk, prompt, error, interrupts)) return false;
  window.SetHeldPassword(password);
  return true;
}

}  // namespace kestrava
