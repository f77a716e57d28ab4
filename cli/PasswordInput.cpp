/*
 * Obtains a password as one line of text, from a file or from a terminal with echo off. AddTo
 * registers the file option, whose callback records the path during the command-line parse; Read
 * must therefore come after the parse, since it picks its source by what was recorded. A named
 * file takes precedence, and its failure is final: the terminal is not tried instead. ReadInto
 * passes the result on to a dialog.
 */
#include "cli/PasswordInput.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <CLI/CLI.hpp>

#include "access/CPasswordDialog.h"
#include "access/PackPassword.h"
#include "app/TextHelpers.h"

namespace kestrava {

namespace {

// A password line is short; anything longer than this is not a password file.
constexpr size_t kMaxLine = 256;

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

bool ReadFirstLine(const std::string& path, std::string& line, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // One byte more than the limit leaves room for the LF: a line of 256 bytes passes with or
  // without one, while 257 bytes without an LF are refused.
  char buffer[kMaxLine + 1];
  size_t used = 0;
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, buffer + used, sizeof buffer - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = "cannot read " + path + ": " + std::strerror(errno);
      ok = false;
      break;
    }
    used += static_cast<size_t>(got);
    // Stopping at a full buffer also keeps the next read from asking for zero bytes, which would
    // look like the end of the file.
    if (got == 0 || used == sizeof buffer || std::memchr(buffer, '\n', used) != nullptr) break;
  }
  ::close(fd);
  if (ok && used == sizeof buffer && std::memchr(buffer, '\n', used) == nullptr) {
    *error = path + ": the first line is too long for a password";
    ok = false;
  }
  // Done on failure too, so the caller never keeps an earlier password.
  WipeText(line);
  if (ok) {
    line.assign(buffer, used);
    FirstLine(line);
  }
  WipeBytes(buffer, sizeof buffer);
  return ok;
}

}  // namespace

bool ReadHiddenLine(const std::string& prompt, std::string& line) {
  WipeText(line);
  if (!::isatty(STDIN_FILENO)) return false;
  termios saved{};
  const bool haveMode = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (haveMode) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // With ECHO off the Enter key would not show either; ECHONL still echoes the newline, so later
    // output starts on a fresh line.
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::fprintf(stderr, "%s", prompt.c_str());
  std::fflush(stderr);
  char buffer[kMaxLine + 1];
  size_t used = 0;
  bool ended = false;
  while (used < kMaxLine) {
    char c = 0;
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // End of input counts as "nothing typed" only when no character came before it. A bare Enter
      // leaves the loop by the other break and yields an empty line with a true result.
      ended = used == 0;
      break;
    }
    if (c == '\n') break;
    buffer[used++] = c;
  }
  // TCSAFLUSH also discards unread input, so the tail of a line longer than kMaxLine does not
  // reach the next prompt.
  if (haveMode) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  line.assign(buffer, used);
  WipeBytes(buffer, sizeof buffer);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return !ended;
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

bool PasswordInput::Read(std::string& password, bool mayAsk, const std::string& prompt, std::string* error) {
  error->clear();
  WipeText(password);
  if (given_) return ReadFirstLine(path_, password, error);
  // The error stays empty here, which lets the caller tell "no source for a password" from a
  // failed read.
  if (!mayAsk || !CanAsk()) return false;
  if (!ReadHiddenLine(prompt, password)) {
    *error = "no " + purpose_ + " was typed";
    return false;
  }
  return true;
}

bool PasswordInput::ReadInto(CPasswordDialog& window, bool mayAsk, const std::string& prompt, std::string* error) {
  std::string password;
  if (!Read(password, mayAsk, prompt, error)) return false;
  window.SetHeldPassword(password);
  return true;
}

}  // namespace kestrava
