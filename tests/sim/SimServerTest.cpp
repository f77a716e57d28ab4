// The simulator on a pseudo-terminal pair, in-process: what a client on the slave side
// sees of replies, silence and each injected fault.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SimPtyClient.h"
#include "SimTestRequests.h"
#include "sim/SimManualClock.h"
#include "sim/SimServer.h"

namespace kestrava::sim {
namespace {

using test::Ask;
using test::Poll;
using test::PtyClient;

// Two frames in one write (each Send first discards what is still unread, as the link does).
std::vector<uint8_t> Both(std::vector<uint8_t> first, const std::vector<uint8_t>& second) {
  // The first frame is a by-value copy, so the append leaves the caller's frame as it was.
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Each test builds its own system, server and client. Members are destroyed in reverse order of
// declaration, so the client goes first, then the server, then the system it was given, and the
// clock last.
class SimServerTest : public ::testing::Test {
 protected:
  // Start overwrites the five options set below whatever the caller passed; other fields, such as
  // threePhase, come through. It returns void because the ASSERT macros need that.
  void Start(const SimFaultRates& faults = {}, SimOptions options = {}) {
    options.modules = 3;
    options.silent = {2};
    // The tests compare exact values, such as a power of 1000 + i, so readings must not move by
    // themselves.
    options.drift = false;
    options.eventIntervalMs = 0;
    options.logEntries = 5;
    system_ = std::make_unique<SimSystem>(options, clock_);
    SimServerOptions serverOptions;
    serverOptions.faults = faults;
    server_ = std::make_unique<SimServer>(*system_, serverOptions);
    ASSERT_EQ(server_->Open(), "");
    ASSERT_EQ(server_->Start(), "");
    client_ = std::make_unique<PtyClient>(server_->slavePath());
    ASSERT_TRUE(client_->ok());
  }
  // Runs after a failed test too, so the server may not exist yet. The client's end is closed
  // before the server stops.
  void TearDown() override {
    client_.reset();
    if (server_) server_->Stop();
  }

  SimManualClock clock_;
  std::unique_ptr<SimSystem> system_;
  std::unique_ptr<SimServer> server_;
  std::unique_ptr<PtyClient> client_;
};

TEST_F(SimServerTest, AnswersPollsOverTheTerminal) {
  Start();
  struct Row {
    uint8_t destination;
    uint8_t command;
    uint8_t reply;
    size_t length;
  };
  // A length of 0 means the size is not checked, as the identification reply carries a text. The
  // bypass at 0xFA answers the same command 0x63 with code 0x65 and 41 bytes, where a module sends
  // 0x64 and 40.
  for (const Row& row : {Row{0xFF, 0x61, 0x62, 52}, Row{0x01, 0x01, 0x02, 0}, Row{0x01, 0x63, 0x64, 40},
                         Row{0xFA, 0x63, 0x65, 41}}) {
    ASSERT_TRUE(client_->Send(Poll(row.destination, row.command)));
    const auto frame = client_->ReadFrame();
    ASSERT_FALSE(frame.empty()) << int{row.command};
    EXPECT_TRUE(FrameIntact(frame.data(), frame.size()));
    // Byte 2 is the destination, byte 3 the source and byte 4 the command or reply code, behind
    // the sync and length bytes.
    EXPECT_EQ(frame[2], kPcAddress);
    EXPECT_EQ(frame[3], row.destination);
    EXPECT_EQ(frame[4], row.reply);
    if (row.length != 0) {
      EXPECT_EQ(frame.size(), row.length);
    }
  }
}

TEST_F(SimServerTest, SilentUnitsAndBrokenRequestsGetNoReply) {
  Start();
  SimFrame broken = Poll(0x03, 0x63);
  // Byte 6 is the second payload byte; flipping a bit after Poll has computed the CRC makes the
  // two disagree.
  broken[6] ^= 0x10;
  // Three requests go out one after the other; only the last deserves an answer, so the
  // first reply to come must be the one of module 1.
  std::vector<uint8_t> stream = Poll(0x02, 0x63);
  stream.insert(stream.end(), broken.begin(), broken.end());
  // Stray bytes in front of the good request: the server has to find its start behind them.
  stream.insert(stream.end(), {0x00, 0x42, 0xEF, 0x03});
  const SimFrame good = Poll(0x01, 0x01);
  stream.insert(stream.end(), good.begin(), good.end());
  ASSERT_TRUE(client_->Send(stream));
  const auto frame = client_->ReadFrame();
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame[3], 0x01);
  EXPECT_EQ(frame[4], 0x02);
}

TEST_F(SimServerTest, ControlChangesTakeEffectWhileServing) {
  Start();
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(system_->SetReading(SimUnitRef{0, 1}, "power", 1000 + i), "");
    ASSERT_TRUE(client_->Send(Poll(0x01, 0x63)));
    const auto frame = client_->ReadFrame();
    ASSERT_EQ(frame.size(), 40u);
    // The power is sent high byte first: 1000 is 0x03 0xE8 and the last value, 1019, is 0x03 0xFB.
    EXPECT_EQ(frame[17] << 8 | frame[18], 1000 + i);
  }
  ASSERT_EQ(system_->SetPresence(SimUnitRef{0, 1}, SimPresence::Silent), "");
  // Both polls go in one write, because a second Send could flush the first one's reply. Module 3
  // answering first shows that module 1 kept silent, without waiting for a time-out.
  ASSERT_TRUE(client_->Send(Both(Poll(0x01, 0x63), Poll(0x03, 0x63))));
  const auto frame = client_->ReadFrame();
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame[3], 0x03);
}

TEST_F(SimServerTest, SplitReplyReassemblesAtTheReceiver) {
  SimFaultRates faults;
  faults.split = 1;
  faults.splitPauseMs = 30;
  Start(faults);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(client_->Send(Poll(0xFF, 0x61)));
    const auto frame = client_->ReadFrame();
    // The expected frame comes straight from the system, past the server and its faults. ReadFrame
    // gathers the pieces until the count in the length byte is reached.
    EXPECT_EQ(frame, Ask(*system_, Poll(0xFF, 0x61))[0]);
  }
}

TEST_F(SimServerTest, CorruptedReplyFailsItsCrc) {
  SimFaultRates faults;
  faults.corrupt = 1;
  Start(faults);
  ASSERT_TRUE(client_->Send(Poll(0x01, 0x63)));
  const auto frame = client_->ReadFrame();
  // ReadFrame cuts the frame by its length byte, so 40 bytes here mean that the damage lies
  // elsewhere.
  ASSERT_EQ(frame.size(), 40u);
  EXPECT_FALSE(FrameIntact(frame.data(), frame.size()));
}

TEST_F(SimServerTest, ForeignReplyIsIntactButFromAnotherAddress) {
  SimFaultRates faults;
  faults.foreign = 1;
  Start(faults);
  ASSERT_TRUE(client_->Send(Poll(0x01, 0x63)));
  const auto frame = client_->ReadFrame();
  ASSERT_EQ(frame.size(), 40u);
  EXPECT_TRUE(FrameIntact(frame.data(), frame.size()));
  // With a good CRC, only the source byte tells the receiver that the reply is not module 1's.
  EXPECT_NE(frame[3], 0x01);
}

TEST_F(SimServerTest, NoiseBeforeTheReplyHoldsNoSyncByte) {
  SimFaultRates faults;
  faults.noise = 1;
  Start(faults);
  ASSERT_TRUE(client_->Send(Poll(0x01, 0x01)));
  std::vector<uint8_t> skipped;
  // ReadFrame starts a frame at the first sync byte it meets; one within the noise would yield a
  // wrong frame and fail the CRC check below.
  const auto frame = client_->ReadFrame(5000, &skipped);
  EXPECT_FALSE(skipped.empty());
  ASSERT_FALSE(frame.empty());
  EXPECT_TRUE(FrameIntact(frame.data(), frame.size()));
}

TEST_F(SimServerTest, DelayedReplyComesLate) {
  SimFaultRates faults;
  faults.delay = 1;
  faults.delayMs = 1500;
  Start(faults);
  ASSERT_TRUE(client_->Send(Poll(0x01, 0x01)));
  // The 200 ms end well before the 1500 ms delay. The second read follows without another Send,
  // which would flush the late reply.
  EXPECT_TRUE(client_->ReadFrame(200).empty()) << "nothing before the delay has passed";
  const auto frame = client_->ReadFrame(10000);
  ASSERT_FALSE(frame.empty());
  EXPECT_TRUE(FrameIntact(frame.data(), frame.size()));
  EXPECT_EQ(frame[4], 0x02);
}

TEST_F(SimServerTest, DroppedRepliesNeverCome) {
  SimFaultRates faults;
  faults.drop = 1;
  Start(faults);
  ASSERT_TRUE(client_->Send(Both(Poll(0x01, 0x01), Poll(0x03, 0x01))));
  // Only once the server has taken both may the line be mended.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A dropped reply leaves nothing to read, so the server's own count is the only sign that both
  // requests were taken.
  while (server_->requestsHandled() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(server_->requestsHandled(), 2u);
  server_->faults().SetRate("drop", 0);
  ASSERT_TRUE(client_->Send(Poll(0x01, 0x63)));
  const auto frame = client_->ReadFrame();
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame[4], 0x64) << "the identification replies were dropped";
}

TEST_F(SimServerTest, ClientsMayComeAndGo) {
  Start();
  // Closing the fixture's client leaves the slave side without any opener until the loop opens it
  // again, and once more after each round; the server has to outlast these gaps.
  client_.reset();
  for (int i = 0; i < 3; ++i) {
    PtyClient client(server_->slavePath());
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client.Send(Poll(0x01, 0x01)));
    EXPECT_FALSE(client.ReadFrame().empty());
  }
}

TEST_F(SimServerTest, PortVanishesAfterTheGivenTime) {
  SimFaultRates faults;
  faults.vanishAfterMs = 200;
  Start(faults);
  EXPECT_TRUE(client_->WaitHangUp(10000));
  EXPECT_TRUE(server_->vanished());
}

// The port goes at the first request with the chosen command byte, before it is
// answered; requests with other commands are answered until then.
TEST_F(SimServerTest, PortVanishesAtTheGivenCommand) {
  SimFaultRates faults;
  faults.vanishOnCommand = 0x63;
  Start(faults);
  ASSERT_TRUE(client_->Send(Poll(0xFF, 0x61)));
  EXPECT_FALSE(client_->ReadFrame().empty());
  EXPECT_FALSE(server_->vanished());
  ASSERT_TRUE(client_->Send(Poll(0x01, 0x63)));
  EXPECT_TRUE(client_->WaitHangUp(10000));
  EXPECT_TRUE(server_->vanished());
  // Only the summary poll counts as handled; the request that made the port vanish does not.
  EXPECT_EQ(server_->requestsHandled(), 1u);
}

// Requests with a command the firmware is made not to take get no reply at all; the
// others are answered as before.
TEST_F(SimServerTest, UnansweredCommandsGetNoReply) {
  SimFaultRates faults;
  faults.unanswered = {0x63};
  Start(faults);
  ASSERT_TRUE(client_->Send(Poll(0x01, 0x63)));
  EXPECT_TRUE(client_->ReadFrame(1000).empty());
  ASSERT_TRUE(client_->Send(Poll(0xFF, 0x61)));
  EXPECT_FALSE(client_->ReadFrame().empty());
}

TEST_F(SimServerTest, ThreePhaseRequestsAsTheLinkSendsThem) {
  SimOptions options;
  options.threePhase = true;
  Start({}, options);
  // A fresh frame: CRC computed over module 1's own address, destination shifted to L2 on
  // the way out. The reply comes from the shifted source with a CRC over what it carries.
  SimFrame request = Poll(0x01, 0x63);
  // Poll has already computed the CRC over address 0x01, and only the destination byte changes.
  // Phase 2 adds 2 * 0x30, so 0x01 becomes 0x61.
  request[2] = 0x61;
  ASSERT_TRUE(client_->Send(request));
  const auto frame = client_->ReadFrame();
  ASSERT_EQ(frame.size(), 40u);
  EXPECT_TRUE(FrameIntact(frame.data(), frame.size()));
  EXPECT_EQ(frame[3], 0x61);
  EXPECT_EQ(UnshiftSource(frame[3], 2), 0x01);
}

TEST_F(SimServerTest, PacedRepliesArriveWhole) {
  SimOptions options;
  system_.reset();
  options.modules = 1;
  options.drift = false;
  options.eventIntervalMs = 0;
  system_ = std::make_unique<SimSystem>(options, clock_);
  SimServerOptions serverOptions;
  // Start has no way to pass a baud rate, so this test builds the system and server itself. At ten
  // bits a byte, 52 bytes take about 54 ms at 9600 baud, far less than ReadFrame's 5 s.
  serverOptions.baud = 9600;
  server_ = std::make_unique<SimServer>(*system_, serverOptions);
  ASSERT_EQ(server_->Open(), "");
  ASSERT_EQ(server_->Start(), "");
  PtyClient client(server_->slavePath());
  ASSERT_TRUE(client.Send(Poll(0xFF, 0x61)));
  const auto frame = client.ReadFrame();
  ASSERT_EQ(frame.size(), 52u);
  EXPECT_TRUE(FrameIntact(frame.data(), frame.size()));
}

}  // namespace
}  // namespace kestrava::sim
