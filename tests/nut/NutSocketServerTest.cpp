// The driver socket on a real Unix socket: commands in pieces and in bunches, answers
// and broadcasts, peers that misbehave, and what is left at the path.

#include "nut/NutSocketServer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace kestrava {
namespace {

// Exercises the server over a real Unix socket within a single thread. The server side moves when
// Step polls its descriptors and passes them to Handle, so the helpers that wait do so by
// stepping, with a deadline to keep a failure from hanging the run. Commands that reach the
// handler are collected in `commands_`, and a PING is answered. A test has to call Listen on
// `path_` before Connect, and gets a folder of its own for the socket.
class NutSocketServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kestrava-nut-socket-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/kestrava-nut-test";
  }
  // rmdir removes just an empty folder, so whatever is left at the path goes first. That can be a
  // plain file that Close would not remove; if nothing is there, unlink fails without harm.
  void TearDown() override {
    for (int fd : clients_) close(fd);
    server_.Close();
    unlink(path_.c_str());
    rmdir(folder_.c_str());
  }

  // The descriptor belongs to `clients_`, which TearDown closes. A test that closes one itself
  // must also take it out of the list, or the number would be closed twice.
  int Connect() {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    clients_.push_back(fd);
    return fd;
  }
  // A failed ASSERT leaves this helper but not the test that called it.
  void Write(int fd, const std::string& text) { ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size())); }

  // Runs the server's side once: waits up to 100 ms for something to handle.
  void Step() {
    // Collected afresh on each step, because connections come and go between steps.
    std::vector<pollfd> fds;
    server_.AddPollDescriptors(fds);
    poll(fds.data(), fds.size(), 100);
    // Handle needs the same vector that poll filled in, since the results are in its entries. An
    // empty answer from the callback sends nothing back.
    server_.Handle(fds, [this](const std::vector<std::string>& words) {
      commands_.push_back(words);
      return words[0] == "PING" ? std::string("PONG\n") : std::string();
    });
  }
  // What `fd` receives until `expected` bytes came or 10 s passed, stepping the server.
  std::string Receive(int fd, size_t expected) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < expected && std::chrono::steady_clock::now() < deadline) {
      Step();
      char buffer[4096];
      // Must not block: the answer comes from a server that runs on this same thread, in the next
      // Step.
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
      // Zero means the server closed the connection, so no more will come.
      if (n == 0) break;
    }
    return got;
  }
  // Steps the server until it has `count` connections (10 s at most).
  bool AwaitConnections(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server_.ConnectionCount() != count && std::chrono::steady_clock::now() < deadline) Step();
    // Compared again because the loop also ends when time runs out.
    return server_.ConnectionCount() == count;
  }

  std::string folder_;
  std::string path_;
  NutSocketServer server_;
  std::vector<int> clients_;
  std::vector<std::vector<std::string>> commands_;
};

TEST_F(NutSocketServerTest, AnswersCommandsInPiecesAndBunches) {
  std::string error;
  ASSERT_TRUE(server_.Listen(path_, &error)) << error;
  struct stat info;
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0660u);

  const int fd = Connect();
  Write(fd, "PI");
  // Waiting here lets the server run while just "PI" has been written, so it can meet half a
  // command.
  ASSERT_TRUE(AwaitConnections(1));
  // Completes the first PING and adds a second, a blank line, a SET that gets no answer and a PING
  // without its newline. Two answers of 5 bytes are therefore due, and the third comes after the
  // newline below.
  Write(fd, "NG\nPING\n\nSET ups.id \"a b\"\nPING");
  EXPECT_EQ(Receive(fd, 10), "PONG\nPONG\n");
  Write(fd, "\n");
  EXPECT_EQ(Receive(fd, 5), "PONG\n");
  // Three PINGs and the SET; the blank line is not passed on as a command.
  ASSERT_EQ(commands_.size(), 4u);
  EXPECT_EQ(commands_[2], (std::vector<std::string>{"SET", "ups.id", "a b"}));

  const int second = Connect();
  ASSERT_TRUE(AwaitConnections(2));
  server_.Broadcast("DATAOK\n");
  EXPECT_EQ(Receive(fd, 7), "DATAOK\n");
  EXPECT_EQ(Receive(second, 7), "DATAOK\n");
}

TEST_F(NutSocketServerTest, DropsPeersThatHangUpOrSendEndlessLines) {
  std::string error;
  ASSERT_TRUE(server_.Listen(path_, &error)) << error;
  const int talker = Connect();
  const int quitter = Connect();
  ASSERT_TRUE(AwaitConnections(2));
  close(quitter);
  // `quitter` was connected last, so the last entry is the one just closed.
  clients_.pop_back();
  ASSERT_TRUE(AwaitConnections(1));
  // There is no newline in it, so the line passes the limit by 10 bytes without ending; the peer
  // is dropped and no command is delivered.
  Write(talker, std::string(NutSocketServer::kMaxLineBytes + 10, 'x'));
  ASSERT_TRUE(AwaitConnections(0));
  EXPECT_TRUE(commands_.empty());
}

TEST_F(NutSocketServerTest, DropsAPeerThatStopsReading) {
  std::string error;
  ASSERT_TRUE(server_.Listen(path_, &error)) << error;
  Connect();  // never reads
  ASSERT_TRUE(AwaitConnections(1));
  const std::string chunk(64 * 1024, 'v');
  // The kernel's socket buffers take the first chunks, so the server's own backlog grows later
  // than the amount sent; the loop allows twice the limit for that. The bound also ends the test
  // if the peer is never dropped.
  for (size_t sent = 0; sent <= 2 * NutSocketServer::kMaxPendingBytes && server_.ConnectionCount() == 1;
       sent += chunk.size()) {
    server_.Broadcast(chunk);
  }
  Step();
  EXPECT_EQ(server_.ConnectionCount(), 0u);
}

TEST_F(NutSocketServerTest, ReplacesOnlyASocketThatNobodyServes) {
  std::string error;
  {
    // Lives in its own block so that its destructor runs before the path is checked below.
    NutSocketServer first;
    ASSERT_TRUE(first.Listen(path_, &error)) << error;
    EXPECT_FALSE(server_.Listen(path_, &error));
    EXPECT_EQ(error, "another driver already serves " + path_);
  }
  EXPECT_NE(access(path_.c_str(), F_OK), 0) << "the socket is removed when the server goes";

  // A socket file left behind by a driver that died.
  const int orphan = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  // bind creates the file and closing the descriptor does not remove it, which leaves a socket
  // that nobody listens on. Listen has to take over such a path.
  ASSERT_EQ(bind(orphan, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(orphan);
  ASSERT_TRUE(server_.Listen(path_, &error)) << error;
  server_.Close();

  // A plain file at the path may be somebody's data, so Listen must refuse and the file must still
  // exist afterwards.
  std::ofstream(path_) << "not a socket";
  EXPECT_FALSE(server_.Listen(path_, &error));
  EXPECT_EQ(error, path_ + " exists and is not a socket; it is left alone");
  EXPECT_EQ(access(path_.c_str(), F_OK), 0);

  // The name alone has 120 characters, more than the 108 bytes that sun_path offers on Linux, so
  // Listen must fail and not bind a shortened path.
  EXPECT_FALSE(server_.Listen(folder_ + "/" + std::string(120, 'n'), &error));
}

}  // namespace
}  // namespace kestrava
