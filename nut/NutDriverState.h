#pragma once
// What the driver has told the server: the variables in force and whether the data is
// fresh. Turns each new set of variables into the protocol lines that describe the
// change, and the whole state into the answer to DUMPALL. Starts stale and empty.
// Not thread-safe; the driver's loop owns it.

#include <string>

#include "nut/NutVariables.h"

namespace kestrava {

class NutDriverState {
 public:
  // Makes `values` the variables in force; returns a SETINFO line for every value that
  // is new or changed and a DELINFO line for every name that is gone (empty when
  // nothing changed).
  std::string Publish(const NutValues& values);

  // Marks the data fresh or stale; returns "DATAOK\n" or "DATASTALE\n" when that
  // changes, else nothing.
  std::string SetFresh(bool fresh);

  // The answer to DUMPALL: DATASTALE first when stale, every variable, DATAOK when
  // fresh, then DUMPDONE.
  std::string Dump() const;

  bool Fresh() const { return fresh_; }
  const NutValues& Values() const { return values_; }

 private:
  NutValues values_;
  bool fresh_ = false;
};

}  // namespace kestrava
