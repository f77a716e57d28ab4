#pragma once
// How kestrava-cli takes a control password: from the first line of a file named with
// an option (--password-file FILE, --new-password-file FILE), or typed at the terminal
// without echo when standard input is a terminal. Never from the command line itself or
// from the environment, so that no password shows in a process listing. A file that
// others than its owner may read or write is refused, as its password is no secret.
// Every buffer that held the password is wiped. UI thread only.

#include <string>

namespace CLI {
class App;
}

namespace kestrava {

class CPasswordDialog;
class InterruptWatcher;

class PasswordInput {
 public:
  // `option` is the option's name ("--password-file"); `purpose` says in the help and in
  // the terminal's prompt which password it is ("the control password").
  PasswordInput(std::string option, std::string purpose);
  ~PasswordInput();
  PasswordInput(const PasswordInput&) = delete;
  PasswordInput& operator=(const PasswordInput&) = delete;

  // Declares the file option on `app`; this object must outlive the parse.
  void AddTo(CLI::App& app, const std::string& description);
  bool FileGiven() const { return given_; }
  // True when the password can be typed: no file was given and standard input is a terminal.
  static bool CanAsk();
  // True when no file was given or the file can be read and is private; else false with
  // `*error` as Read would set it. For a command to refuse a bad file before it asks
  // anything or opens the port.
  bool CheckFile(std::string* error) const;

  // Reads the password into `password` (its old content wiped): from the file when one
  // was given, else from the terminal (`prompt` printed on standard error) when
  // `mayAsk` and CanAsk(). A file's line ends at LF or CR LF. False with `*error` set
  // when the file cannot be read or is not private, the terminal gave nothing or the user
  // interrupted (then Interrupted() holds); an empty text and no file with no terminal is
  // also false, with `*error` empty. `interrupts` is the session's watcher while one runs
  // (see ReadHiddenLine).
  bool Read(std::string& password, bool mayAsk, const std::string& prompt, std::string* error,
            const InterruptWatcher* interrupts = nullptr);
  // Reads the password (as Read) and makes it the held password of `window`. Call it
  // only once the link is up: the main window wipes the held password whenever the
  // link is not up, as it is while it opens.
  bool ReadInto(CPasswordDialog& window, bool mayAsk, const std::string& prompt, std::string* error,
                const InterruptWatcher* interrupts = nullptr);
  // The last Read ended because the user interrupted at the prompt.
  bool Interrupted() const { return interrupted_; }

 private:
  std::string option_;
  std::string purpose_;
  std::string path_;
  bool given_ = false;
  bool interrupted_ = false;
};

enum class TypedLine { Read, Ended, Interrupted };

// Reads one line from the terminal on standard input with echo off, `prompt` on standard
// error. Ctrl-C (or SIGTERM, SIGHUP) ends the wait at once; Ctrl-Z and Ctrl-\ do nothing
// while the prompt waits. The terminal's settings are restored on every way out.
// `interrupts` must be the session's watcher when a session runs; without one, a watcher
// of its own takes the signals while the prompt waits. Ended when standard input is no
// terminal or at its end before anything was typed.
TypedLine ReadHiddenLine(const std::string& prompt, std::string& line, const InterruptWatcher* interrupts = nullptr);

}  // namespace kestrava
