#pragma once
// One subcommand of kestrava-cli. main.cpp makes each from its row of the table,
// lets it declare its options on its own CLI11 subcommand, parses the command line,
// then asks the chosen one to check its values and to run. UI thread only.

#include <string>

namespace CLI {
class App;
}

namespace kestrava {

class Subcommand {
 public:
  virtual ~Subcommand() = default;
  // The word that names it on the command line ("status").
  virtual const char* Name() const = 0;
  // Its options in one line, after "kestrava-cli " (shown by --help and after errors).
  virtual const char* Usage() const = 0;
  // The usage line printed after a refused command line: Usage(), or that of the part of
  // the command the line named (the verb of "params diff").
  virtual const char* ErrorUsage() const { return Usage(); }
  // One line for the list of commands.
  virtual const char* Summary() const = 0;
  // Declares the options on `app`, binding them to members of this object.
  virtual void AddOptions(CLI::App& app) = 0;
  // After parsing: false with `*error` set when a value is not acceptable (exit 2).
  virtual bool CheckOptions(std::string* error) = 0;
  // Runs the command and returns the exit status: 0 done, 1 device or link failure,
  // 2 bad input (a question not confirmed for want of --yes included).
  virtual int Run() = 0;
};

}  // namespace kestrava
