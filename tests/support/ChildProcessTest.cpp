// The child-process helper the process tests stand on: what it reads, how it waits and
// how it ends a child, with /bin/sh as the child.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/ChildProcess.h"

namespace kestrava::test {
namespace {

std::vector<std::string> Shell(const std::string& script) { return {"/bin/sh", "-c", script}; }

TEST(ChildProcessTest, RunToEndKeepsTheStreamsApartWithTheEnvironmentAndFolderGiven) {
  const ChildRun run = RunToEnd(Shell("echo out; echo err >&2; echo \"$KESTRAVA_T $HOME\"; pwd; exit 3"),
                                ChildOptions().WithEnvironment({"KESTRAVA_T=set", "HOME=/elsewhere"}).InFolder("/tmp"));
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "out\nset /elsewhere\n/tmp\n");
  EXPECT_EQ(run.err, "err\n");
  // Standard error put with standard output keeps their order; a file sink takes both.
  EXPECT_EQ(RunToEnd(Shell("echo a; echo b >&2; echo c"), ChildOptions().ErrorsTo(ChildSink::WithOutput())).out,
            "a\nb\nc\n");
  // The child reads the end of its standard input at once.
  EXPECT_EQ(RunToEnd(Shell("cat; echo done")).out, "done\n");
}

// A child writing far more than a pipe holds to both streams before it ends is read to
// its end, never left blocked on the stream not being read.
TEST(ChildProcessTest, BothStreamsAreReadTogether) {
  const ChildRun run = RunToEnd(Shell("i=0; while [ $i -lt 20000 ]; do echo 0123456789; echo 9876543210 >&2; "
                                      "i=$((i+1)); done"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.size(), 220000u);
  EXPECT_EQ(run.err.size(), 220000u);
}

TEST(ChildProcessTest, LinesAreTakenOneByOneAndTheEndIsTold) {
  ChildProcess child(Shell("read a; echo \"got $a\"; echo partial; printf tail; read b; exit 0"));
  ASSERT_TRUE(child.Started());
  EXPECT_TRUE(child.Send("first\n"));
  EXPECT_EQ(child.ReadLine(), "got first");
  EXPECT_EQ(child.WaitForLines(2).rfind("got first\npartial\n", 0), 0u);
  EXPECT_EQ(child.ReadLine(), "partial");
  EXPECT_EQ(child.ReadLine(std::chrono::milliseconds(200)), "") << "no line feed after the tail yet";
  EXPECT_FALSE(child.Ended());
  EXPECT_EQ(child.Wait(std::chrono::milliseconds(200)), -1);
  child.CloseInput();
  EXPECT_EQ(child.Wait(), 0);
  child.ReadToEnd();
  EXPECT_EQ(child.Output(), "got first\npartial\ntail");
}

TEST(ChildProcessTest, StopEndsAChildThatIgnoresItsSignalAndRunToEndKillsAHungOne) {
  ChildProcess stubborn(Shell("trap '' TERM; echo ready; while :; do sleep 1; done"));
  ASSERT_EQ(stubborn.ReadLine(), "ready");
  EXPECT_EQ(stubborn.Stop(SIGTERM, std::chrono::milliseconds(300)), 128 + SIGKILL);
  EXPECT_TRUE(stubborn.Ended());

  ChildProcess polite(Shell("echo ready; exec sleep 600"));
  ASSERT_EQ(polite.ReadLine(), "ready");
  EXPECT_EQ(polite.Stop(SIGTERM), 128 + SIGTERM);

  const ChildRun hung = RunToEnd(Shell("exec sleep 600"), ChildOptions(), std::chrono::milliseconds(300));
  EXPECT_EQ(hung.status, 128 + SIGKILL);
  EXPECT_FALSE(ChildProcess({"/nonexistent/program"}).Started());
}

}  // namespace
}  // namespace kestrava::test
