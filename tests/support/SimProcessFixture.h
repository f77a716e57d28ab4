#pragma once
// kestrava-sim run as a child process on a pseudo-terminal, for the tests that drive the
// executables against a live system: started with the fixture from `args` (args[0] is
// its path), its terminal taken from the first line it prints before each test, told to
// quit and waited for after it. Control() gives it control lines and waits for their
// answers. Not thread-safe: the test's thread only.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace kestrava::test {

class SimProcessFixture : public testing::Test {
 protected:
  explicit SimProcessFixture(const std::vector<std::string>& args) : sim(args) {}

  void SetUp() override {
    ASSERT_TRUE(sim.Started());
    port = sim.ReadLine();
    ASSERT_FALSE(port.empty());
  }
  void TearDown() override {
    sim.Send("quit\n");
    sim.Wait();
  }
  // Sends control lines to the simulator and waits for their answers; none may be an error.
  void Control(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) sim.Send(line + "\n");
    answered += lines.size();
    const std::string answers = sim.WaitForLines(1 + answered);
    ASSERT_EQ(answers.find("error"), std::string::npos) << answers;
  }

  ChildProcess sim;
  std::string port;  // the simulator's terminal
  size_t answered = 0;  // control lines answered so far
};

}  // namespace kestrava::test
