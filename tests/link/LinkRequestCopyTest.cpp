// The engine's own copy of the request it writes: a request that changes the system
// carries the control password block, and none of it may stay in the engine once the
// transaction is over, however it ended. The port under the engine notes where the
// engine keeps the bytes it writes, so that the test can look at them afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "link/LinkTestSupport.h"
#include "link/PosixSerialPort.h"
#include "link/SerialPort.h"

namespace kestrava::test {
namespace {

// Passes everything to the real port; notes the buffer of the last write.
class WriteNotingPort : public SerialPort {
 public:
  WriteNotingPort(std::unique_ptr<SerialPort> inner, std::atomic<const uint8_t*>& written)
      : inner_(std::move(inner)), written_(written) {}
  SerialIoResult Read(uint8_t* data, size_t length, int timeoutMs, int wakeFd) override {
    return inner_->Read(data, length, timeoutMs, wakeFd);
  }
  SerialIoResult Write(const uint8_t* data, size_t length, int timeoutMs, int wakeFd) override {
    written_.store(data);
    return inner_->Write(data, length, timeoutMs, wakeFd);
  }
  bool Purge() override { return inner_->Purge(); }
  bool Flush() override { return inner_->Flush(); }
  std::string LastError() const override { return inner_->LastError(); }

 private:
  std::unique_ptr<SerialPort> inner_;
  std::atomic<const uint8_t*>& written_;
};

enum class Ending { AnsweredAndCancelled, Unanswered, LinkClosed, PortVanished };

struct EndingCase {
  const char* name;
  Ending ending;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class LinkRequestCopyTest : public testing::TestWithParam<EndingCase> {};

TEST_P(LinkRequestCopyTest, HoldsNoPasswordByteOnceTheTransactionIsOver) {
  const Ending ending = GetParam().ending;
  ScriptedDevice device([ending](const Bytes& request) -> DeviceAnswer {
    if (IsProbe(request)) return {};
    if (ending == Ending::AnsweredAndCancelled) return {{0, Reply(request[2], 0x53), 0, false}};
    if (ending == Ending::PortVanished) return {{50, {}, 0, true}};
    return {};
  });
  std::atomic<const uint8_t*> written{nullptr};
  UiQueue queue;
  CLinkEngine engine(queue, [&written](const ConnectionSettings& settings, std::string* error) -> std::unique_ptr<SerialPort> {
    std::unique_ptr<SerialPort> port = PosixSerialPort::Open(settings, error);
    if (!port) return nullptr;
    return std::make_unique<WriteNotingPort>(std::move(port), written);
  });
  RecordingClient client(queue, engine);
  client.cancelOnReply = true;
  engine.AttachStateWindow(&client, WM_LINK_STATE);
  ASSERT_TRUE(engine.Open(SettingsFor(device.PortName(), 19200))) << engine.LastOpenError();
  ASSERT_TRUE(WaitConnected(queue, client));

  // An output command with a password block of eight distinct bytes.
  Bytes frame = Request(0x01, 0x53);
  const Bytes block = {0x5E, 0xC7, 0x1A, 0xE9, 0x33, 0x8D, 0x71, 0xB4};
  std::copy(block.begin(), block.end(), frame.begin() + 5);
  const uint8_t tag = engine.Queue(&client, WM_MODULE_COMMAND_REPLY, frame.data(), client.reply.data(),
                                   ending == Ending::Unanswered ? 300 : 5000, 3);
  if (ending == Ending::LinkClosed) {
    ASSERT_TRUE(device.WaitForNonProbeRequests(1, kGenerous));
    engine.RequestClose();
  }
  ASSERT_TRUE(queue.PumpUntil([&] { return client.Finished(tag) || client.SawFinalState(); }, kGenerous));
  if (ending == Ending::LinkClosed || ending == Ending::PortVanished) {
    ASSERT_TRUE(queue.PumpUntil([&] { return client.SawFinalState(); }, kGenerous));
  }
  const std::vector<Bytes> sent = device.NonProbeRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Bytes(sent[0].begin() + 5, sent[0].begin() + 13), block) << "the block went out whole";

  const uint8_t* copy = written.load();
  ASSERT_NE(copy, nullptr);
  const Bytes left(copy, copy + frame.size());
  EXPECT_EQ(left, Bytes(frame.size(), 0)) << "the engine's copy of the request is wiped";
  if (engine.IsLinkOpen()) {
    EXPECT_TRUE(CloseLink(queue, engine, client));
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, LinkRequestCopyTest,
                         testing::Values(EndingCase{"AnsweredAndCancelled", Ending::AnsweredAndCancelled},
                                         EndingCase{"Unanswered", Ending::Unanswered},
                                         EndingCase{"LinkClosed", Ending::LinkClosed},
                                         EndingCase{"PortVanished", Ending::PortVanished}),
                         [](const testing::TestParamInfo<EndingCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace kestrava::test
