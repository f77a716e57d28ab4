// kestrava-nut when its descriptors run out (ulimit -n): it pauses accepting instead of
// spinning on its readable socket, goes on serving the connections it has, and accepts
// again once descriptors are free.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "NutTestProcesses.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRAVA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRAVA_SANITIZED 1
#endif
#endif

namespace kestrava::test {
namespace {

// The CPU time (user and system, all threads) the process has used so far, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');  // the name may hold blanks
  if (end == std::string::npos) return -1;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int n = 3; fields >> field; ++n) {
    if (n == 14) utime = std::stol(field);
    if (n == 15) {
      stime = std::stol(field);
      return utime + stime;
    }
  }
  return -1;
}

int Connect(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;  // the backlog is full too
  }
  return fd;
}

// Sends PING on `fd` and waits (generously) for PONG.
bool Pongs(int fd) {
  if (send(fd, "PING\n", 5, MSG_NOSIGNAL) != 5) return false;
  std::string received;
  return WaitFor(
      [&] {
        char buffer[4096];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, size_t(n));
        return received.find("PONG\n") != std::string::npos;
      },
      std::chrono::seconds(20));
}

TEST(NutDescriptorTest, RunningOutOfDescriptorsNeitherSpinsNorStopsTheServing) {
#ifdef KESTRAVA_SANITIZED
  // The sanitizers' runtime opens descriptors of its own (a pipe to test memory before it
  // reads it), so a driver out of descriptors fails inside the runtime, not in its code.
  GTEST_SKIP() << "not under the sanitizers: their runtime needs descriptors of its own";
#endif
  NutFolder folder("kest");
  ASSERT_TRUE(folder.Ready());
  ChildProcess simulator({KESTRAVA_SIM_PATH, "--modules", "2", "--event-interval", "0", "--link", folder.SimLink()},
                         folder.Logged("sim"));
  ASSERT_TRUE(WaitFor([&] { return access(folder.SimLink().c_str(), F_OK) == 0; }));
  // Some ten descriptors are the driver's own (terminal, pipes, the port, the socket):
  // 24 leave room for about a dozen connections.
  const std::string command = std::string("ulimit -n 24 && exec ") + KESTRAVA_NUT_PATH + " --ups kest --port " +
                              folder.SimLink() + " -D" + (geteuid() == 0 ? " -u root" : "");
  ChildProcess driver({"/bin/sh", "-c", command}, folder.Logged("driver"));
  ASSERT_TRUE(driver.Started());
  ASSERT_TRUE(WaitFor([&] { return access(folder.SocketPath().c_str(), F_OK) == 0; })) << folder.ReadLog("driver");

  const int first = Connect(folder.SocketPath());
  ASSERT_GE(first, 0);
  ASSERT_TRUE(Pongs(first));
  std::vector<int> more;
  for (int i = 0; i < 30; ++i) {
    const int fd = Connect(folder.SocketPath());
    if (fd >= 0) more.push_back(fd);
  }
  ASSERT_TRUE(WaitFor([&] { return folder.ReadLog("driver").find("cannot accept a connection") != std::string::npos; }))
      << "the descriptors did not run out\n" << folder.ReadLog("driver");

  // A driver that spins on its socket uses a whole core; one that waits, a few percent.
  const long before = CpuTicks(driver.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long used = CpuTicks(driver.Pid()) - before;
  ASSERT_GE(before, 0);
  EXPECT_LT(used, sysconf(_SC_CLK_TCK) * 3 / 2) << "more than half of the 3 s on the CPU";
  EXPECT_TRUE(Pongs(first)) << "the connection in hand is served";

  for (int fd : more) close(fd);
  EXPECT_TRUE(
      WaitFor([&] { return folder.ReadLog("driver").find("accepting connections again") != std::string::npos; }))
      << folder.ReadLog("driver");
  const int later = Connect(folder.SocketPath());
  ASSERT_GE(later, 0);
  EXPECT_TRUE(Pongs(later)) << "a new connection is served once descriptors are free";
  close(later);
  close(first);
  EXPECT_EQ(driver.Stop(SIGTERM), 0) << folder.ReadLog("driver");
}

}  // namespace
}  // namespace kestrava::test
