// The engine against ports that fail or cannot be opened, and requests it refuses.
#include "link/LinkEngine.h"

#include <gtest/gtest.h>

#include <atomic>

#include "link/LinkTestSupport.h"
#include "link/SerialPort.h"

namespace kestrava::test {
namespace {

// Nothing is a healthy line; the others each make one port operation go wrong.
enum class Failing { Nothing, Purge, ShortWrite, Write, Flush, Read };

// A line without a device that fails the chosen operation once `failing` is set.
// Reads come back empty at once, so the probes end quickly.
class FailingPort : public SerialPort {
 public:
  // Holds a reference, so the test can switch the failure on while the engine's worker is using
  // the port. The flag is atomic for that reason and must outlive the port.
  explicit FailingPort(const std::atomic<Failing>& failing) : failing_(failing) {}
  SerialIoResult Read(uint8_t*, size_t, int, int) override {
    if (failing_ == Failing::Read) return {SerialIoResult::Outcome::Failed, 0};
    // Done with 0 bytes means that nothing arrived, which is silence and not an error. Failed is
    // what ends the link.
    return {SerialIoResult::Outcome::Done, 0};
  }
  SerialIoResult Write(const uint8_t*, size_t length, int, int) override {
    if (failing_ == Failing::Write) return {SerialIoResult::Outcome::Failed, 0};
    // A short write still reports Done. It shows just in the count, one byte less than asked for,
    // so the engine has to compare the two.
    return {SerialIoResult::Outcome::Done, failing_ == Failing::ShortWrite ? length - 1 : length};
  }
  bool Purge() override { return failing_ != Failing::Purge; }
  bool Flush() override { return failing_ != Failing::Flush; }
  std::string LastError() const override { return "injected failure"; }

 private:
  const std::atomic<Failing>& failing_;
};

// The opener ignores the settings, so any port name will do. It captures the flag by reference and
// must not be used after the flag is gone.
CLinkEngine::PortOpener OpenerFor(const std::atomic<Failing>& failing) {
  return [&failing](const ConnectionSettings&, std::string*) { return std::make_unique<FailingPort>(failing); };
}

// A link on a FailingPort, with its state window attached.
class FailingPortLink : public ::testing::Test {
 protected:
  // Attached before any test opens the link, so the client records the states from Closed onwards.
  FailingPortLink() { engine.AttachStateWindow(&client, WM_LINK_STATE); }
  // Opens the link and waits until the probes are done.
  void OpenConnected() {
    ASSERT_TRUE(engine.Open(SettingsFor("fake")));
    ASSERT_TRUE(WaitConnected(queue, client));
  }

  // Declared first because the engine's opener refers to it. It is thus destroyed after the
  // engine, whose port may read it until the end.
  std::atomic<Failing> failing{Failing::Nothing};
  UiQueue queue;
  CLinkEngine engine{queue, OpenerFor(failing)};
  RecordingClient client{queue, engine};
};

class PortFailure : public FailingPortLink, public ::testing::WithParamInterface<Failing> {};

TEST_P(PortFailure, ClosesWithPortErrorAndDropsTheRequest) {
  // A failed ASSERT inside the helper returns from the helper alone; this wrapper makes it stop
  // the test as well.
  ASSERT_NO_FATAL_FAILURE(OpenConnected());

  // Set after the probes, since they use the same port and would otherwise meet the failure before
  // the link is Connected.
  failing = GetParam();
  Bytes frame = Request(0x01, 0x63);
  const uint8_t tag = engine.Queue(&client, WM_MODULE_STATUS, frame.data(), client.reply.data(), 500, -2);
  ASSERT_TRUE(queue.PumpUntil([&] { return client.SawFinalState(); }, kGenerous));
  const std::vector<LinkEvent> results = client.ResultsFor(tag);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].status(), ReplyStatus::ReplyDropped);
  const std::vector<LinkState> states = client.States();
  // Guards the index below: with fewer than two states the unsigned subtraction would wrap around.
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states[states.size() - 2], LinkState::Closing);
  EXPECT_EQ(states.back(), LinkState::PortError);
  EXPECT_FALSE(engine.IsLinkOpen());
  // The state text says why: the port's own reason, or what fell short.
  const std::string reason = GetParam() == Failing::ShortWrite
                                 ? "serial write incomplete: 14 of 15 bytes left the port in time"
                                 : "injected failure";
  // The frame is 15 bytes, 7 of framing and 8 of payload, and the short write reports 14. The port
  // has no error of its own in that case, so the engine supplies the wording.
  EXPECT_EQ(engine.GetStateText(), "Ошибка последовательного порта (" + reason + ")");
}

INSTANTIATE_TEST_SUITE_P(Operations, PortFailure,
                         ::testing::Values(Failing::Purge, Failing::ShortWrite, Failing::Write, Failing::Flush,
                                           Failing::Read));

TEST(LinkOpen, AFailedOpenLeavesTheStateAloneAndSaysWhy) {
  UiQueue queue;
  // The opener reports failure by returning null and leaves the reason in `*error`, which
  // LastOpenError passes on unchanged.
  CLinkEngine engine(queue, [](const ConnectionSettings&, std::string* error) -> std::unique_ptr<SerialPort> {
    *error = "cannot open COM7: injected";
    return nullptr;
  });
  RecordingClient client(queue, engine);
  engine.AttachStateWindow(&client, WM_LINK_STATE);
  // The first state message arrives synchronously, before anything is drained.
  ASSERT_EQ(client.events.size(), 1u);
  EXPECT_EQ(client.events[0].wParam, kStateChanged);
  EXPECT_EQ(client.events[0].state, LinkState::Closed);

  EXPECT_FALSE(engine.Open(SettingsFor("COM7")));
  EXPECT_EQ(engine.LastOpenError(), "cannot open COM7: injected");
  EXPECT_EQ(engine.State(), LinkState::Closed);
  // An empty queue shows that the failed attempt announced nothing, not even a passing Opening.
  EXPECT_EQ(queue.Drain(), 0u);
}

TEST(LinkOpen, TheDefaultPortGivesTheSystemsReason) {
  UiQueue queue;
  // Without an opener argument the engine uses its own port implementation, so the reason comes
  // from the operating system.
  CLinkEngine engine(queue);
  EXPECT_FALSE(engine.Open(SettingsFor("/dev/kestrava-no-such-port")));
  EXPECT_NE(engine.LastOpenError().find("/dev/kestrava-no-such-port"), std::string::npos) << engine.LastOpenError();
  EXPECT_NE(engine.LastOpenError().find("No such file or directory"), std::string::npos) << engine.LastOpenError();
  EXPECT_EQ(engine.State(), LinkState::Closed);
}

TEST(LinkQueue, TagsRunFrom1To255AndWrapTo1WhileRefusedRequestsAreDroppedAtOnce) {
  UiQueue queue;
  CLinkEngine engine(queue);
  RecordingClient client(queue, engine);
  // One buffer can serve all 256 requests because the link is closed and each is refused without
  // being sent.
  Bytes frame = Request(0x01, 0x63);
  std::vector<uint8_t> tags;
  for (int i = 0; i < 256; ++i)
    tags.push_back(engine.Queue(&client, WM_MODULE_STATUS, frame.data(), client.reply.data(), 500, 0));
  // Tag 0 is never handed out, so a requester can use it for "no request yet". After 255 the count
  // goes on with 1.
  for (int i = 0; i < 255; ++i) EXPECT_EQ(tags[i], i + 1);
  EXPECT_EQ(tags[255], 1);
  // The link is not open: every request is answered ReplyDropped, in order.
  queue.Drain();
  ASSERT_EQ(client.events.size(), 256u);
  for (size_t i = 0; i < 256; ++i) {
    EXPECT_EQ(client.events[i].message, WM_MODULE_STATUS);
    EXPECT_EQ(client.events[i].status(), ReplyStatus::ReplyDropped);
    EXPECT_EQ(client.events[i].tag(), tags[i]);
  }
}

using LinkQueueOnFailingPort = FailingPortLink;

TEST_F(LinkQueueOnFailingPort, AFrameWithALengthBelowSevenIsRefusedUntouched) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected());
  // The length byte says 3, less than the 7 bytes that framing alone takes. 0xAA and 0xBB stand
  // where a CRC would be written, so finding them unchanged shows that the engine refused the
  // frame before filling it in.
  Bytes frame = {0xEF, 0x03, 0x01, 0xFE, 0x63, 0xAA, 0xBB};
  const Bytes before = frame;
  const uint8_t tag = engine.Queue(&client, WM_MODULE_STATUS, frame.data(), client.reply.data(), 500, 0);
  ASSERT_TRUE(queue.PumpUntil([&] { return !client.ResultsFor(tag).empty(); }, kGenerous));
  EXPECT_EQ(client.ResultsFor(tag)[0].status(), ReplyStatus::ReplyDropped);
  EXPECT_EQ(frame, before);
  // This fixture has no TearDown that closes the link, so the test does it itself.
  EXPECT_TRUE(CloseLink(queue, engine, client));
}

TEST(LinkLifetime, DestroyingAnEngineWithTheLinkOpenEndsItsWorker) {
  std::atomic<Failing> failing{Failing::Nothing};
  UiQueue queue;
  {
    // Held by pointer so that the engine can be destroyed at a chosen point, with the link still
    // open and the queue still alive.
    auto engine = std::make_unique<CLinkEngine>(queue, OpenerFor(failing));
    RecordingClient client(queue, *engine);
    engine->AttachStateWindow(&client, WM_LINK_STATE);
    ASSERT_TRUE(engine->Open(SettingsFor("fake")));
    ASSERT_TRUE(WaitConnected(queue, client));
    // The state window is gone before the engine; nobody will acknowledge the close.
    engine->AttachStateWindow(nullptr, 0);
    // Returns once the worker has ended. An engine that insisted on an acknowledgement would hang
    // here.
    engine.reset();
  }
  // Handles what the worker left in the queue after both the engine and the client are gone.
  queue.Drain();
}

struct StateRow {
  LinkState state;
  const char* name;
  const char* text;
};

TEST(LinkStateTexts, EveryStateHasItsNameAndText) {
  // Opening and Probing share one text, as the user sees both as connecting; their names keep them
  // apart. PortError stands here without a reason, which the engine adds in brackets.
  const StateRow rows[] = {
      {LinkState::Closed, "Closed", "Не подключен"},
      {LinkState::NoCarrier, "NoCarrier", "Нет несущей"},
      {LinkState::NoDialTone, "NoDialTone", "Отсутствует гудок"},
      {LinkState::LineBusy, "LineBusy", "Линия занята"},
      {LinkState::PortError, "PortError", "Ошибка последовательного порта"},
      {LinkState::Opening, "Opening", "Соединение"},
      {LinkState::Probing, "Probing", "Соединение"},
      {LinkState::Closing, "Closing", "Разрыв соединения"},
      {LinkState::NoResponse, "NoResponse", "Система не отвечает"},
      {LinkState::BadPacket, "BadPacket", "Поврежден пакет данных"},
      {LinkState::Connected, "Connected", "Соединен"},
  };
  for (const StateRow& row : rows) {
    EXPECT_STREQ(LinkStateName(row.state), row.name);
    EXPECT_EQ(LinkStateText(row.state), row.text) << row.name;
  }
  // A value outside the table gives an empty text and not an error.
  EXPECT_EQ(LinkStateText(static_cast<LinkState>(11)), "");
  EXPECT_STREQ(ReplyStatusName(ReplyStatus::ReplyOk), "ReplyOk");
  EXPECT_STREQ(ReplyStatusName(ReplyStatus::ReplyNone), "ReplyNone");
}

}  // namespace
}  // namespace kestrava::test
