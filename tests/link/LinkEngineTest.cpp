#include "link/LinkEngine.h"

#include <gtest/gtest.h>

#include "link/LinkTestSupport.h"

namespace kestrava::test {
namespace {

constexpr uint8_t kModule1 = 0x01;
constexpr uint8_t kStatusCommand = 0x63;
constexpr uint8_t kStatusReply = 0x64;

// A device that answers every request other than a probe from `answer`.
DeviceScript Answering(std::function<DeviceAnswer(const Bytes&)> answer) {
  return [answer](const Bytes& request) { return IsProbe(request) ? DeviceAnswer{} : answer(request); };
}

// One open link on a scripted device, with a state window that is also the requester.
class LinkOnDevice : public ::testing::Test {
 protected:
  void Open(DeviceScript script, int baud = 4800) {
    device = std::make_unique<ScriptedDevice>(std::move(script));
    engine.AttachStateWindow(&client, WM_LINK_STATE);
    ASSERT_TRUE(engine.Open(SettingsFor(device->PortName(), baud))) << engine.LastOpenError();
    ASSERT_TRUE(WaitConnected(queue, client));
  }
  void TearDown() override {
    if (engine.IsLinkOpen()) {
      EXPECT_TRUE(CloseLink(queue, engine, client));
    }
  }
  // Queues `frame` and waits until its transaction is over; returns its tag.
  uint8_t Transact(Bytes& frame, int timeoutMs = 500, int priority = 0) {
    const uint8_t tag = engine.Queue(&client, WM_MODULE_STATUS, frame.data(), client.reply.data(), timeoutMs, priority);
    EXPECT_TRUE(queue.PumpUntil([&] { return client.Finished(tag); }, kGenerous));
    return tag;
  }
  std::vector<ReplyStatus> StatusesFor(uint8_t tag) const {
    std::vector<ReplyStatus> statuses;
    for (const LinkEvent& e : client.ResultsFor(tag)) statuses.push_back(e.status());
    return statuses;
  }

  UiQueue queue;
  CLinkEngine engine{queue};
  RecordingClient client{queue, engine};
  std::unique_ptr<ScriptedDevice> device;
};

TEST_F(LinkOnDevice, WithoutDeviceProbesThenConnectedThenNoResponseOnSecondSilence) {
  Open(Silence);
  const std::vector<LinkState> opening = {LinkState::Closed, LinkState::Opening, LinkState::Probing,
                                          LinkState::Connected};
  EXPECT_EQ(client.States(), opening);
  const std::vector<Bytes> probes = device->Requests();
  ASSERT_EQ(probes.size(), 7u);
  for (const Bytes& probe : probes) {
    ASSERT_EQ(probe.size(), 7u);
    EXPECT_EQ(Bytes(probe.begin(), probe.begin() + 5), (Bytes{0xEF, 0x07, 0xFD, 0xFE, 0x05}));
    EXPECT_EQ(Crc16(probe.data(), probe.data() + probe.size()), 0);
  }

  // LinkQuality starts at 1: the first silence raises it, the second shows NoResponse.
  Bytes poll = Request(kModule1, kStatusCommand);
  const uint8_t first = Transact(poll);
  EXPECT_EQ(StatusesFor(first), std::vector<ReplyStatus>{ReplyStatus::ReplyNone});
  EXPECT_EQ(engine.State(), LinkState::Connected);
  const uint8_t second = Transact(poll);
  EXPECT_EQ(StatusesFor(second), std::vector<ReplyStatus>{ReplyStatus::ReplyNone});
  EXPECT_EQ(engine.State(), LinkState::NoResponse);
  EXPECT_EQ(engine.GetStateText(), "Система не отвечает");
}

TEST_F(LinkOnDevice, CancelAfterFirstReplyEndsTheTransactionWithOneMessage) {
  const Bytes reply = Reply(kModule1, kStatusReply);
  Open(Answering([&](const Bytes&) { return DeviceAnswer{{0, reply}}; }));
  client.cancelOnReply = true;
  Bytes poll = Request(kModule1, kStatusCommand);
  const uint8_t cancelled = Transact(poll, 300);
  // A later transaction's result comes after anything still due for the first.
  const uint8_t next = Transact(poll, 300);
  ASSERT_EQ(StatusesFor(cancelled), std::vector<ReplyStatus>{ReplyStatus::ReplyOk});
  EXPECT_EQ(client.ResultsFor(cancelled)[0].frame, reply);
  EXPECT_EQ(client.ResultsFor(cancelled)[0].offset, 0);
  EXPECT_EQ(StatusesFor(next), std::vector<ReplyStatus>{ReplyStatus::ReplyOk});
  EXPECT_EQ(engine.State(), LinkState::Connected);
}

TEST_F(LinkOnDevice, WithoutCancelEveryTransactionEndsBadAfterItsLastGoodFrame) {
  const Bytes reply = Reply(kModule1, kStatusReply);
  Open(Answering([&](const Bytes&) { return DeviceAnswer{{0, reply}}; }));
  Bytes poll = Request(kModule1, kStatusCommand);
  const uint8_t tag = Transact(poll, 300);
  EXPECT_EQ(StatusesFor(tag), (std::vector<ReplyStatus>{ReplyStatus::ReplyOk, ReplyStatus::ReplyBad}));
  EXPECT_EQ(engine.State(), LinkState::BadPacket);
  EXPECT_EQ(engine.GetStateText(), "Поврежден пакет данных");
}

}  // namespace
}  // namespace kestrava::test
