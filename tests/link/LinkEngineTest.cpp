#include "link/LinkEngine.h"

#include <gtest/gtest.h>

#include <chrono>

#include "link/LinkTestSupport.h"

namespace kestrava::test {
namespace {

constexpr uint8_t kModule1 = 0x01;
constexpr uint8_t kStatusCommand = 0x63;
constexpr uint8_t kStatusReply = 0x64;

// A device that answers every request other than a probe from `answer`.
DeviceScript Answering(std::function<DeviceAnswer(const Bytes&)> answer) {
  // Probes get an empty answer here, so opening runs as it does on a silent line and a test's
  // `answer` sees just the requests it queued itself. The lambda keeps its own copy of `answer`.
  return [answer](const Bytes& request) { return IsProbe(request) ? DeviceAnswer{} : answer(request); };
}

// One open link on a scripted device, with a state window that is also the requester.
class LinkOnDevice : public ::testing::Test {
 protected:
  // The device must exist first because its port name goes into the settings. The state window is
  // attached before the engine opens, so the recorded states begin with Closed. On return the
  // probes are over and the link is Connected.
  void Open(DeviceScript script, int baud = 4800) {
    device = std::make_unique<ScriptedDevice>(std::move(script));
    engine.AttachStateWindow(&client, WM_LINK_STATE);
    ASSERT_TRUE(engine.Open(SettingsFor(device->PortName(), baud))) << engine.LastOpenError();
    ASSERT_TRUE(WaitConnected(queue, client));
  }
  void TearDown() override {
    // Tests that closed the link themselves, or lost the line, arrive here with it no longer open
    // and need no second close.
    if (engine.IsLinkOpen()) {
      EXPECT_TRUE(CloseLink(queue, engine, client));
    }
  }
  // Queues `frame` and waits until its transaction is over; returns its tag.
  uint8_t Transact(Bytes& frame, int timeoutMs = 500, int priority = 0) {
    // The engine works in the caller's own buffers: it may shift the destination inside `frame`,
    // which is why the frame is taken by reference. It has to stay alive until the transaction is
    // over, and the wait below ensures that when it succeeds.
    const uint8_t tag = engine.Queue(&client, WM_MODULE_STATUS, frame.data(), client.reply.data(), timeoutMs, priority);
    // Results travel through the queue, so this thread has to pump it while waiting. A timeout is
    // recorded as a failure but still returns the tag, and the caller's own checks then run.
    EXPECT_TRUE(queue.PumpUntil([&] { return client.Finished(tag); }, kGenerous));
    return tag;
  }
  std::vector<ReplyStatus> StatusesFor(uint8_t tag) const {
    std::vector<ReplyStatus> statuses;
    // Arrival order is kept, so one comparison checks both which results came and in what
    // sequence.
    for (const LinkEvent& e : client.ResultsFor(tag)) statuses.push_back(e.status());
    return statuses;
  }

  // The order of these members matters. The engine and the client are built on the queue, and the
  // client on the engine, so they are declared in that order and destroyed in reverse.
  UiQueue queue;
  CLinkEngine engine{queue};
  RecordingClient client{queue, engine};
  std::unique_ptr<ScriptedDevice> device;
};

TEST_F(LinkOnDevice, WithoutDeviceProbesThenConnectedThenNoResponseOnSecondSilence) {
  Open(Silence);
  // Closed is in the list because attaching a state window reports the current state at once,
  // before the link is opened.
  const std::vector<LinkState> opening = {LinkState::Closed, LinkState::Opening, LinkState::Probing,
                                          LinkState::Connected};
  EXPECT_EQ(client.States(), opening);
  const std::vector<Bytes> probes = device->Requests();
  // Seven probes go out although none is answered, and the link still becomes Connected. That
  // state therefore does not prove that a device is there.
  ASSERT_EQ(probes.size(), 7u);
  // EF 07 FD FE 05 and its CRC-16/KERMIT 0xD4C5, low byte first.
  for (const Bytes& probe : probes) EXPECT_EQ(probe, (Bytes{0xEF, 0x07, 0xFD, 0xFE, 0x05, 0xC5, 0xD4}));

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
  Open(Answering([=](const Bytes&) { return DeviceAnswer{{0, reply}}; }));
  // The client now cancels a transaction from its result handler as soon as a reply arrives.
  // Without this the engine would go on listening until the deadline and end with a ReplyBad.
  client.cancelOnReply = true;
  Bytes poll = Request(kModule1, kStatusCommand);
  const uint8_t cancelled = Transact(poll, 300);
  // A later transaction's result comes after anything still due for the first.
  const uint8_t next = Transact(poll, 300);
  // Exactly one result means that neither a late ReplyBad nor a second copy followed the cancel.
  ASSERT_EQ(StatusesFor(cancelled), std::vector<ReplyStatus>{ReplyStatus::ReplyOk});
  EXPECT_EQ(client.ResultsFor(cancelled)[0].frame, reply);
  EXPECT_EQ(client.ResultsFor(cancelled)[0].offset, 0);
  EXPECT_EQ(StatusesFor(next), std::vector<ReplyStatus>{ReplyStatus::ReplyOk});
  EXPECT_EQ(engine.State(), LinkState::Connected);
}

// After a good frame the engine keeps listening, since more replies may follow. When the time-out
// ends that wait, the transaction closes with ReplyBad. For the link quality this means 1 -> 0 for
// the good frame, then 0 -> 1 for the bad end, which shows BadPacket at once.
TEST_F(LinkOnDevice, WithoutCancelEveryTransactionEndsBadAfterItsLastGoodFrame) {
  const Bytes reply = Reply(kModule1, kStatusReply);
  Open(Answering([=](const Bytes&) { return DeviceAnswer{{0, reply}}; }));
  Bytes poll = Request(kModule1, kStatusCommand);
  const uint8_t tag = Transact(poll, 300);
  EXPECT_EQ(StatusesFor(tag), (std::vector<ReplyStatus>{ReplyStatus::ReplyOk, ReplyStatus::ReplyBad}));
  EXPECT_EQ(engine.State(), LinkState::BadPacket);
  EXPECT_EQ(engine.GetStateText(), "Поврежден пакет данных");
}

TEST_F(LinkOnDevice, TwoRepliesInOneTransactionLieOneAfterTheOther) {
  const Bytes first = Reply(kModule1, kStatusReply, 8);
  const Bytes second = Reply(kModule1, kStatusReply, 13, 0x22);
  // The second reply leaves the device 20 ms after the first, so the two come as separate arrivals
  // within one 400 ms transaction.
  Open(Answering([=](const Bytes&) { return DeviceAnswer{{0, first}, {20, second}}; }));
  Bytes poll = Request(kModule1, kStatusCommand);
  const uint8_t tag = Transact(poll, 400);
  const std::vector<LinkEvent> results = client.ResultsFor(tag);
  ASSERT_EQ(StatusesFor(tag),
            (std::vector<ReplyStatus>{ReplyStatus::ReplyOk, ReplyStatus::ReplyOk, ReplyStatus::ReplyBad}));
  EXPECT_EQ(results[0].frame, first);
  EXPECT_EQ(results[0].offset, 0);
  EXPECT_EQ(results[1].frame, second);
  // The first reply takes 7 bytes of framing and 8 of payload, so the second is stored from byte
  // 15 and the first stays readable in the same buffer.
  EXPECT_EQ(results[1].offset, 15);
}

// Bytes that come before a good reply and must be skipped without a result.
struct Garbage {
  const char* what;
  Bytes bytes;
};

// Builds a frame that is consistent in itself: four bytes plus two of CRC match the length byte 6,
// and the CRC is right. The short length is then the one reason left to skip it.
Bytes ShortFrameWithRightCrc() {
  Bytes six = {0xEF, 0x06, 0xFE, kModule1};
  const uint16_t crc = Crc16(six.data(), six.data() + six.size());
  six.push_back(static_cast<uint8_t>(crc & 0xFF));
  six.push_back(static_cast<uint8_t>(crc >> 8));
  return six;
}

// Takes the frame by value, so the caller's good frame stays as it was. One flipped bit is enough
// to make the CRC disagree with the content.
Bytes WithFlippedByte(Bytes frame, size_t at) {
  frame[at] ^= 0x40;
  return frame;
}

TEST_F(LinkOnDevice, SkipsShortForeignCorruptAndNoiseBytesBeforeAGoodReply) {
  const Bytes good = Reply(kModule1, kStatusReply);
  // Each row breaks a different condition for accepting a frame, so a row that fails points at one
  // check. The position in this list is also the number sent to the device.
  const std::vector<Garbage> rows = {
      {"length six with a right CRC", ShortFrameWithRightCrc()},
      {"addressed to module 1 instead of the PC", MakeFrame(kModule1, kModule1, kStatusReply, Bytes(8, 0x11))},
      {"a payload byte flipped", WithFlippedByte(good, 7)},
      {"a CRC byte flipped", WithFlippedByte(good, good.size() - 1)},
      {"line noise", {0x00, 0x55, 0xAA, 0x13, 0xFE}},
  };
  // The loop starts at index 1 because a garbage frame may itself begin with the sync byte. It
  // runs at test time since some of the bytes are computed CRCs that could happen to be 0xEF.
  for (const Garbage& row : rows) {
    // The hunt must not find a sync byte inside the garbage itself.
    for (size_t i = 1; i < row.bytes.size(); ++i) ASSERT_NE(row.bytes[i], 0xEF) << row.what;
  }
  // The request's first payload byte names the row the device answers with.
  Open(Answering([=](const Bytes& request) { return DeviceAnswer{{0, Concat({rows.at(request[5]).bytes, good})}}; }));
  // Needed for the single result expected per row: an uncancelled transaction would add a ReplyBad
  // at its deadline.
  client.cancelOnReply = true;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    Bytes poll = Request(kModule1, kStatusCommand);
    // The payload may be changed after the frame is built because the CRC is computed when the
    // request is queued.
    poll[5] = static_cast<uint8_t>(i);
    const uint8_t tag = Transact(poll);
    const std::vector<LinkEvent> results = client.ResultsFor(tag);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status(), ReplyStatus::ReplyOk);
    EXPECT_EQ(results[0].frame, good);
    // Offset 0 shows that the skipped bytes take up no room: the good reply is stored at the very
    // start of the buffer.
    EXPECT_EQ(results[0].offset, 0);
  }
}

// The good reply is delivered before the false frame's allowance ends (the time-out plus
// the line time of the false frame's body), however far its false length reaches.
TEST_F(LinkOnDevice, AFalseSyncByteDoesNotCostTheGoodReplyBehindIt) {
  const Bytes good = Reply(kModule1, kStatusReply, 33);
  ASSERT_EQ(good.size(), 40u);
  const auto copyWithLength = [&](uint8_t length) {
    Bytes copy = good;
    copy[1] = length;  // a copy whose length byte was corrupted upwards
    return copy;
  };
  struct Row {
    const char* what;
    Bytes bytes;
    int falseLength;  // what the false sync byte's length byte claims
  };
  const std::vector<Row> rows = {
      {"a stray 0xEF", {0xEF}, kFrameSync},
      {"a copy with its length corrupted upwards", copyWithLength(80), 80},
      {"a copy with the longest length", copyWithLength(255), 255},
  };
  Open(Answering([=](const Bytes& request) { return DeviceAnswer{{0, Concat({rows.at(request[5]).bytes, good})}}; }));
  client.cancelOnReply = true;
  const int timeoutMs = 500;
  const int msPerByte = 2;  // 10 bits at 4800 baud, as the engine counts them
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    Bytes poll = Request(kModule1, kStatusCommand);
    poll[5] = static_cast<uint8_t>(i);
    const auto started = std::chrono::steady_clock::now();
    const uint8_t tag = Transact(poll, timeoutMs);
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::milliseconds(timeoutMs + msPerByte * (rows[i].falseLength - 2)));
    const std::vector<LinkEvent> results = client.ResultsFor(tag);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status(), ReplyStatus::ReplyOk);
    EXPECT_EQ(results[0].frame, good);
    EXPECT_EQ(results[0].offset, 0);
  }
}

// Pins the end of the reply buffer to the byte: a frame at offset 560 with length 37 ends at 597
// and is taken, while length 38 would end at 598 and is not. There is no cancel on reply here,
// since that would end the transaction after the first filler.
TEST_F(LinkOnDevice, AFrameStartingAtOffset560FitsWithLength37ButNot38) {
  // Four frames of 140 bytes put the next sync byte at offset 560 of the reply buffer.
  const Bytes filler = Reply(kModule1, kStatusReply, 133);
  ASSERT_EQ(filler.size(), 140u);
  Open(Answering([=](const Bytes& request) {
    // The request carries the wanted total length, and 7 bytes of it are framing: 37 gives a
    // payload of 30. The fill byte 0x33 sets this frame apart from the fillers.
    const Bytes last = Reply(kModule1, kStatusReply, request[5] - 7u, 0x33);
    return DeviceAnswer{{0, Concat({filler, filler, filler, filler, last})}};
  }));
  struct Row {
    uint8_t length;
    bool accepted;
  };
  for (const Row row : {Row{37, true}, Row{38, false}}) {
    SCOPED_TRACE(int(row.length));
    Bytes poll = Request(kModule1, kStatusCommand);
    poll[5] = row.length;
    const uint8_t tag = Transact(poll, 400);
    const std::vector<LinkEvent> results = client.ResultsFor(tag);
    // Four fillers, the last frame and the closing ReplyBad make six results. When the last frame
    // does not fit, its result is missing and five remain.
    ASSERT_EQ(results.size(), row.accepted ? 6u : 5u);
    // The fillers lie at 0, 140, 280 and 420, with no gaps between them.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(results[i].offset, static_cast<std::ptrdiff_t>(140 * i));
    if (row.accepted) {
      EXPECT_EQ(results[4].status(), ReplyStatus::ReplyOk);
      EXPECT_EQ(results[4].offset, 560);
      EXPECT_EQ(results[4].frame.size(), 37u);
    }
    EXPECT_EQ(results.back().status(), ReplyStatus::ReplyBad);
  }
}

TEST_F(LinkOnDevice, PhaseShiftsDestinationsOnSendingAndSourcesOnReceiving) {
  // The device answers from the address it was sent to.
  Open(Answering([](const Bytes& request) { return DeviceAnswer{{0, Reply(request[2], kStatusReply)}}; }));
  client.cancelOnReply = true;
  struct Row {
    uint8_t phase;
    uint8_t destination;
    uint8_t onTheLine;
  };
  // Each phase adds 0x30 to the destination: phase 2 turns 0x03 into 0x63, phase 3 turns 0x14 into
  // 0xA4, and phase 0 leaves 0x03 alone. The three-phase address is sent unchanged even with a
  // phase selected.
  const Row rows[] = {{2, 0x03, 0x63}, {2, kThreePhaseAddress, kThreePhaseAddress}, {3, 0x14, 0xA4}, {0, 0x03, 0x03}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "phase " << int(row.phase) << " destination " << int(row.destination));
    // The phase belongs to the engine and not to a request, so it stays in force until the next
    // row replaces it and has to be set before queueing.
    engine.SetSelectedPhase(row.phase);
    EXPECT_EQ(engine.SelectedPhase(), row.phase);
    Bytes poll = Request(row.destination, kStatusCommand);
    const uint8_t tag = Transact(poll);
    // The transaction is over by now, so the newest request that is not a probe is the one this
    // row sent.
    EXPECT_EQ(device->NonProbeRequests().back()[2], row.onTheLine);
    const std::vector<LinkEvent> results = client.ResultsFor(tag);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].status(), ReplyStatus::ReplyOk);
    EXPECT_EQ(results[0].frame[3], row.destination);  // source shifted back
    EXPECT_EQ(poll[2], row.onTheLine);                 // shifted in the requester's buffer
  }
}

// The shift is written into the requester's buffer, so a requester that polls from one buffer
// hands in a destination that is already shifted. 0x01 becomes 0x31 the first time and must stay
// 0x31 the second time; another shift would give 0x61.
TEST_F(LinkOnDevice, ABufferQueuedTwiceInPhaseOneIsShiftedOnlyOnce) {
  Open(Answering([](const Bytes& request) { return DeviceAnswer{{0, Reply(request[2], kStatusReply)}}; }));
  client.cancelOnReply = true;
  engine.SetSelectedPhase(1);
  Bytes poll = Request(kModule1, kStatusCommand);
  Transact(poll);
  Transact(poll);
  const std::vector<Bytes> sent = device->NonProbeRequests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0][2], 0x31);
  EXPECT_EQ(sent[1][2], 0x31);
  // The first CRC was computed at queue time over the unshifted destination, the
  // second over the destination already shifted in the buffer.
  Bytes unshifted = sent[0];
  unshifted[2] = kModule1;
  // The CRC taken over a frame including its own two CRC bytes comes to 0 when they match. The
  // copy has its destination put back to 0x01 for this check.
  EXPECT_EQ(Crc16(unshifted.data(), unshifted.data() + unshifted.size()), 0);
  EXPECT_EQ(Crc16(sent[1].data(), sent[1].data() + sent[1].size()), 0);
}

// A larger number is more urgent. With a poll of -2 waiting, a command of 3 goes ahead of it and
// lifts it to -1, so that repeated commands do not hold it back for good. The request already on
// the line is not displaced, whatever the priority behind it.
TEST_F(LinkOnDevice, AMoreUrgentRequestOvertakesTheOneAheadWhichGainsOneStep) {
  Open(Silence);
  std::vector<Bytes> frames;
  for (uint8_t command : {0x01, 0x0A, 0x0B, 0x0C}) frames.push_back(Request(kModule1, command));
  // Ten seconds is far longer than the test needs, so these transactions end by Cancel and not by
  // their deadline. The vector of frames is complete before this is used, which keeps the pointers
  // valid.
  auto queue_ = [&](size_t i, int priority) {
    return engine.Queue(&client, WM_MODULE_STATUS, frames[i].data(), client.reply.data(), 10000, priority);
  };
  const uint8_t running = queue_(0, 0);
  // Once the device has seen the first request it is running, and those queued next are ordered
  // among themselves.
  ASSERT_TRUE(device->WaitForNonProbeRequests(1, kGenerous));
  const uint8_t poll = queue_(1, -2);
  const uint8_t command = queue_(2, 3);
  engine.Cancel(running);
  ASSERT_TRUE(device->WaitForNonProbeRequests(2, kGenerous));
  // The poll overtaken by the command now has priority -1: a request of priority -1
  // behind it does not overtake it (one of -2 would have been overtaken).
  const uint8_t late = queue_(3, -1);
  engine.Cancel(command);
  ASSERT_TRUE(device->WaitForNonProbeRequests(3, kGenerous));
  engine.Cancel(poll);
  ASSERT_TRUE(device->WaitForNonProbeRequests(4, kGenerous));
  engine.Cancel(late);
  std::vector<uint8_t> order;
  // The command byte differs in each frame, so it tells which request was sent when.
  for (const Bytes& request : device->NonProbeRequests()) order.push_back(request[4]);
  EXPECT_EQ(order, (std::vector<uint8_t>{0x01, 0x0B, 0x0A, 0x0C}));
  // Everything still queued must be handled first, or a late result would escape the check that
  // cancelled requests produce none.
  queue.Drain();
  for (uint8_t tag : {running, poll, command, late}) EXPECT_TRUE(client.ResultsFor(tag).empty());
}

TEST_F(LinkOnDevice, OrderlyCloseDropsWaitingRequestsThenReportsClosedAndCanReopen) {
  Open(Silence);
  std::vector<Bytes> frames(3, Request(kModule1, kStatusCommand));
  std::vector<uint8_t> tags;
  tags.push_back(engine.Queue(&client, WM_MODULE_STATUS, frames[0].data(), client.reply.data(), 10000, 0));
  ASSERT_TRUE(device->WaitForNonProbeRequests(1, kGenerous));
  for (size_t i = 1; i < frames.size(); ++i)
    tags.push_back(engine.Queue(&client, WM_MODULE_STATUS, frames[i].data(), client.reply.data(), 10000, 0));
  // Marks where the history stands, so the checks below look just at what the close itself brings.
  const size_t before = client.events.size();
  ASSERT_TRUE(CloseLink(queue, engine, client));

  const std::vector<LinkEvent> after(client.events.begin() + static_cast<long>(before), client.events.end());
  // One message that closing begins, three dropped requests and one that it is done. The running
  // request is dropped along with the two still waiting.
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[0].message, WM_LINK_STATE);
  EXPECT_EQ(after[0].wParam, kStateClosingBegins);
  EXPECT_EQ(after[0].state, LinkState::Closing);
  for (size_t i = 0; i < tags.size(); ++i) {
    // Results come in queue order, the running request first, all between the two state messages.
    // A requester therefore has its answer before the link is reported Closed.
    EXPECT_EQ(after[1 + i].tag(), tags[i]);
    EXPECT_EQ(after[1 + i].status(), ReplyStatus::ReplyDropped);
  }
  EXPECT_EQ(after[4].message, WM_LINK_STATE);
  EXPECT_EQ(after[4].wParam, kStateClosingDone);
  EXPECT_EQ(after[4].state, LinkState::Closed);
  EXPECT_EQ(engine.GetStateText(), "Не подключен");

  // Closed: a close request is ignored and a request is refused at once.
  engine.RequestClose();
  Bytes late = Request(kModule1, kStatusCommand);
  const uint8_t refused = engine.Queue(&client, WM_MODULE_STATUS, late.data(), client.reply.data(), 500, 0);
  EXPECT_TRUE(queue.PumpUntil([&] { return !client.ResultsFor(refused).empty(); }, kGenerous));
  EXPECT_EQ(client.ResultsFor(refused)[0].status(), ReplyStatus::ReplyDropped);
  // With the refusal already taken, an empty queue shows that the ignored close request announced
  // no state.
  EXPECT_EQ(queue.Drain(), 0u);

  // The next open starts a new worker that probes again.
  ASSERT_TRUE(engine.Open(SettingsFor(device->PortName())));
  EXPECT_TRUE(queue.PumpUntil([&] { return client.States().back() == LinkState::Connected; }, kGenerous));
  // Seven probes, one request, then seven probes again. The two requests that were still waiting
  // at the close never reached the line.
  EXPECT_EQ(device->Requests().size(), 7u + 1u + 7u);
  EXPECT_FALSE(engine.Open(SettingsFor(device->PortName())));
  EXPECT_EQ(engine.LastOpenError(), "the link is already open");
}

TEST_F(LinkOnDevice, AVanishingLineClosesWithPortErrorAndDropsEveryRequest) {
  // The device waits 50 ms after the request and then ends the line without sending a byte, so the
  // engine loses the port in the middle of a transaction.
  Open(Answering([](const Bytes&) { return DeviceAnswer{{50, {}, 0, true}}; }));
  Bytes running = Request(kModule1, kStatusCommand);
  Bytes waiting = Request(kModule1, kStatusCommand);
  const size_t before = client.events.size();
  const uint8_t first = engine.Queue(&client, WM_MODULE_STATUS, running.data(), client.reply.data(), 5000, 0);
  const uint8_t second = engine.Queue(&client, WM_MODULE_STATUS, waiting.data(), client.reply.data(), 5000, 0);
  // Waits for the final state message and not for a result, since it comes after both dropped
  // requests.
  ASSERT_TRUE(queue.PumpUntil([&] { return client.SawFinalState(); }, kGenerous));
  const std::vector<LinkEvent> after(client.events.begin() + static_cast<long>(before), client.events.end());
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0].state, LinkState::Closing);
  EXPECT_EQ(after[0].wParam, kStateClosingBegins);
  EXPECT_EQ(after[1].tag(), first);
  EXPECT_EQ(after[1].status(), ReplyStatus::ReplyDropped);
  EXPECT_EQ(after[2].tag(), second);
  EXPECT_EQ(after[2].status(), ReplyStatus::ReplyDropped);
  // The same sequence as an orderly close, but the last state is PortError in place of Closed, so
  // the cause stays visible afterwards.
  EXPECT_EQ(after[3].state, LinkState::PortError);
  EXPECT_EQ(after[3].wParam, kStateClosingDone);
  // With the system's reason for the line's end (EIO, however it surfaced).
  const std::string text = engine.GetStateText();
  // Finding the prefix at position 0 means that the text starts with it; the middle of the text is
  // left open because different calls can report the error.
  EXPECT_EQ(text.rfind("Ошибка последовательного порта (", 0), 0u) << text;
  EXPECT_NE(text.find(": Input/output error)"), std::string::npos) << text;
}

TEST_F(LinkOnDevice, AFullRingRefusesTheFortiethRequestAtOnce) {
  Open(Silence);
  std::vector<Bytes> frames(40, Request(kModule1, kStatusCommand));
  std::vector<uint8_t> accepted;
  accepted.push_back(engine.Queue(&client, WM_MODULE_STATUS, frames[0].data(), client.reply.data(), 10000, 0));
  // The first request must be on the line before the rest are queued. It still holds its place in
  // the ring: with it and 38 waiting, 39 are accepted and the 40th is refused.
  ASSERT_TRUE(device->WaitForNonProbeRequests(1, kGenerous));
  for (size_t i = 1; i < 39; ++i)
    accepted.push_back(engine.Queue(&client, WM_MODULE_STATUS, frames[i].data(), client.reply.data(), 10000, 0));
  const uint8_t refused = engine.Queue(&client, WM_MODULE_STATUS, frames[39].data(), client.reply.data(), 10000, 0);
  ASSERT_TRUE(queue.PumpUntil([&] { return !client.ResultsFor(refused).empty(); }, kGenerous));
  EXPECT_EQ(client.ResultsFor(refused)[0].status(), ReplyStatus::ReplyDropped);
  // The refusal arrives although 39 older requests are unfinished, so it did not wait its turn
  // behind them.
  for (uint8_t tag : accepted) EXPECT_TRUE(client.ResultsFor(tag).empty());

  ASSERT_TRUE(CloseLink(queue, engine, client));
  for (uint8_t tag : accepted) {
    const std::vector<LinkEvent> results = client.ResultsFor(tag);
    ASSERT_EQ(results.size(), 1u) << int(tag);
    EXPECT_EQ(results[0].status(), ReplyStatus::ReplyDropped);
  }
  // A refused request was never in the ring, so closing must not report it a second time.
  EXPECT_EQ(client.ResultsFor(refused).size(), 1u);
  EXPECT_EQ(device->NonProbeRequests().size(), 1u);
}

TEST_F(LinkOnDevice, CancellingARequestQueuedWhileClosingDoesNotBlock) {
  Open(Silence);
  Bytes frame = Request(kModule1, kStatusCommand);
  // Tags start at 1, so 0 here means that the callback has not run; the check after the close
  // relies on that.
  uint8_t tag = 0;
  // Runs while the close is in progress, on the thread that has to keep pumping for it to finish.
  // If Cancel waited for the worker here, the close could not go on.
  client.onClosing = [&] {
    tag = engine.Queue(&client, WM_MODULE_STATUS, frame.data(), client.reply.data(), 500, 0);
    engine.Cancel(tag);
  };
  ASSERT_TRUE(CloseLink(queue, engine, client));
  EXPECT_NE(tag, 0);
  // Dropped by the closing worker, unless the cancel came first.
  const std::vector<LinkEvent> results = client.ResultsFor(tag);
  ASSERT_LE(results.size(), 1u);
  if (!results.empty()) {
    EXPECT_EQ(results[0].status(), ReplyStatus::ReplyDropped);
  }
  EXPECT_EQ(engine.State(), LinkState::Closed);
}

TEST_F(LinkOnDevice, ClosingWaitsForTheStateWindowsAcknowledgement) {
  Open(Silence);
  // The client normally acknowledges the closing message; switched off, it lets the test hold the
  // engine in Closing for as long as it needs.
  client.acknowledgeClosing = false;
  engine.RequestClose();
  ASSERT_TRUE(queue.PumpUntil([&] { return client.SawState(LinkState::Closing); }, kGenerous));
  // A request queued meanwhile wakes the worker, which drops it and goes on waiting.
  Bytes frame = Request(kModule1, kStatusCommand);
  const uint8_t tag = engine.Queue(&client, WM_MODULE_STATUS, frame.data(), client.reply.data(), 500, 0);
  ASSERT_TRUE(queue.PumpUntil([&] { return !client.ResultsFor(tag).empty(); }, kGenerous));
  EXPECT_EQ(client.ResultsFor(tag)[0].status(), ReplyStatus::ReplyDropped);
  // The dropped request shows that the worker woke up. Being still in Closing shows that it did
  // not take this for the acknowledgement.
  EXPECT_EQ(engine.State(), LinkState::Closing);
  EXPECT_FALSE(client.SawFinalState());

  // Given by hand in place of the client; this is what lets the worker finish and report Closed.
  engine.AcknowledgeClosing();
  ASSERT_TRUE(queue.PumpUntil([&] { return client.SawFinalState(); }, kGenerous));
  EXPECT_EQ(client.States().back(), LinkState::Closed);
}

// Cancel acts on the request at the head. The one behind it stays queued, is sent once the head is
// cancelled and gets its normal reply.
TEST_F(LinkOnDevice, CancellingARequestThatWaitsBehindTheHeadLeavesItToBeSent) {
  const Bytes reply = Reply(kModule1, kStatusReply);
  Open(Answering([=](const Bytes& request) {
    return request[4] == kStatusCommand ? DeviceAnswer{{0, reply}} : DeviceAnswer{};
  }));
  client.cancelOnReply = true;
  Bytes head = Request(kModule1, 0x01);
  Bytes waiting = Request(kModule1, kStatusCommand);
  // The device leaves command 0x01 unanswered, so this request holds the head until it is
  // cancelled.
  const uint8_t running = engine.Queue(&client, WM_MODULE_STATUS, head.data(), client.reply.data(), 10000, 0);
  ASSERT_TRUE(device->WaitForNonProbeRequests(1, kGenerous));
  const uint8_t behind = engine.Queue(&client, WM_MODULE_STATUS, waiting.data(), client.reply.data(), 500, 0);
  engine.Cancel(behind);  // not the head: no effect, and no wait
  engine.Cancel(running);
  ASSERT_TRUE(queue.PumpUntil([&] { return client.Finished(behind); }, kGenerous));
  EXPECT_TRUE(client.ResultsFor(running).empty());
  EXPECT_EQ(StatusesFor(behind), std::vector<ReplyStatus>{ReplyStatus::ReplyOk});
  EXPECT_EQ(device->NonProbeRequests().size(), 2u);
}

TEST_F(LinkOnDevice, TheDeadlineStartsWhenTheRequestIsSentNotWhenItIsQueued) {
  const Bytes reply = Reply(kModule1, kStatusReply);
  // The first request goes unanswered for its whole second; the one behind it is
  // answered 250 ms after it was sent, within its own 500 ms.
  Open(Answering([=](const Bytes& request) {
    return request[4] == kStatusCommand ? DeviceAnswer{{250, reply}} : DeviceAnswer{};
  }));
  client.cancelOnReply = true;
  Bytes slow = Request(kModule1, 0x01);
  Bytes poll = Request(kModule1, kStatusCommand);
  const uint8_t first = engine.Queue(&client, WM_MODULE_STATUS, slow.data(), client.reply.data(), 1000, 0);
  // Its reply comes about 1250 ms after queueing: 1000 ms behind the first request and 250 ms of
  // its own. A deadline counted from queueing would have passed at 500 ms, before it was even
  // sent.
  const uint8_t second = engine.Queue(&client, WM_MODULE_STATUS, poll.data(), client.reply.data(), 500, 0);
  ASSERT_TRUE(queue.PumpUntil([&] { return client.Finished(second); }, kGenerous));
  EXPECT_EQ(StatusesFor(first), std::vector<ReplyStatus>{ReplyStatus::ReplyNone});
  EXPECT_EQ(StatusesFor(second), std::vector<ReplyStatus>{ReplyStatus::ReplyOk});
}

// A requester that, like the poll cycle, builds and queues its next request in the same
// buffers from within the result handler and then cancels the finished transaction.
class ChainingClient : public LinkClient {
 public:
  ChainingClient(UiQueue& queue, CLinkEngine& engine, int rounds) : LinkClient(queue), engine_(engine), left_(rounds) {}
  void Start() { QueueNext(); }
  void OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) override {
    ReplyStatus status;
    uint8_t* replyFrame = nullptr;
    // Anything that does not belong to the current tag is counted and ignored. This object is not
    // attached as a state window, so the count should stay 0, and the test checks that.
    if (message == WM_LINK_STATE || !CLinkEngine::MatchReply(wParam, frame, tag_, &status, &replyFrame)) {
      ++stale;
      return;
    }
    results.push_back(status);
    if (status != ReplyStatus::ReplyOk) return;
    // The reply has to be copied now, because the next request is given the same reply buffer.
    // Byte 1 of a frame is its total length.
    replies.emplace_back(replyFrame, replyFrame + replyFrame[1]);
    if (left_ == 0) return;  // the last transaction runs to its deadline
    // QueueNext overwrites `tag_`, so the old tag is kept for the Cancel. Queueing first means
    // that the successor is already waiting when the finished transaction gives up the head.
    const uint8_t finished = tag_;
    QueueNext();
    engine_.Cancel(finished);
  }
  std::vector<ReplyStatus> results;
  std::vector<Bytes> replies;
  int stale = 0;

 private:
  void QueueNext() {
    // Counts down before building, so five rounds send 4, 3, 2, 1 and 0 as first payload byte, and
    // `left_` is 0 while the last one runs.
    --left_;
    const uint8_t payload[8] = {static_cast<uint8_t>(left_)};
    BuildRequest(frame_.data(), 0x01, 0x63, payload, sizeof payload);
    tag_ = engine_.Queue(this, WM_MODULE_STATUS, frame_.data(), reply_.data(), 500, -2);
  }
  CLinkEngine& engine_;
  int left_;
  uint8_t tag_ = 0;
  // Exactly 7 bytes of framing and the 8 of payload built in QueueNext; a longer payload needs a
  // larger array.
  std::array<uint8_t, 15> frame_{};
  std::array<uint8_t, kReplyBufferSize> reply_{};
};

TEST_F(LinkOnDevice, ARequesterMayQueueItsNextRequestInTheSameBuffersBeforeCancelling) {
  // The reply echoes the request's first payload byte.
  Open(Answering([](const Bytes& request) { return DeviceAnswer{{0, Reply(kModule1, kStatusReply, 8, request[5])}}; }));
  ChainingClient chain(queue, engine, 5);
  chain.Start();
  ASSERT_TRUE(queue.PumpUntil([&] { return chain.replies.size() == 5; }, kGenerous));
  // The last transaction is not cancelled by a successor; close once it is over.
  ASSERT_TRUE(queue.PumpUntil([&] { return chain.results.size() == 6; }, kGenerous));
  // Zero shows that a cancelled transaction sent nothing more once its successor had taken over
  // the tag.
  EXPECT_EQ(chain.stale, 0);
  const std::vector<Bytes> sent = device->NonProbeRequests();
  ASSERT_EQ(sent.size(), 5u);
  for (size_t i = 0; i < sent.size(); ++i) {
    // Each frame on the line carries its own round's number with a matching CRC, so reusing the
    // buffer did not mix one round into another.
    EXPECT_EQ(sent[i][5], 4 - i);
    EXPECT_EQ(Crc16(sent[i].data(), sent[i].data() + sent[i].size()), 0);
    EXPECT_EQ(chain.replies[i][5], 4 - i);
  }
  EXPECT_EQ(chain.results.back(), ReplyStatus::ReplyBad);
}

// The link quality rules, one transaction per row from LinkQuality 1 right after probing.
TEST_F(LinkOnDevice, LinkQualityMovesTheStateByTheOutcomeOfEachTransaction) {
  // The values travel to the device in payload byte 5. Inside this test the name Garbage means
  // this enumerator and hides the struct declared above.
  enum Answer : uint8_t { Good, Nothing, Garbage };
  const Bytes good = Reply(kModule1, kStatusReply);
  Open(Answering([=](const Bytes& request) {
    switch (request[5]) {
      case Good: return DeviceAnswer{{0, good}};
      // Bytes without a sync byte: something arrived but no frame, which gives ReplyBad where
      // silence gives ReplyNone.
      case Garbage: return DeviceAnswer{{0, {0x55, 0x55}}};
      default: return DeviceAnswer{};
    }
  }));
  client.cancelOnReply = true;
  struct Row {
    Answer answer;
    ReplyStatus result;
    LinkState after;
  };
  // The rows build on each other, so adding or moving one changes what the later ones must expect.
  // Silence shows NoResponse if the quality was already 2, and a good reply shows Connected if it
  // was already 0. This is why two good replies are needed to recover from 2, while one bad packet
  // shows at once.
  const Row rows[] = {
      {Good, ReplyStatus::ReplyOk, LinkState::Connected},          // quality 1 -> 0
      {Nothing, ReplyStatus::ReplyNone, LinkState::Connected},     // 0 -> 1
      {Nothing, ReplyStatus::ReplyNone, LinkState::Connected},     // 1 -> 2
      {Nothing, ReplyStatus::ReplyNone, LinkState::NoResponse},    // stays 2
      {Good, ReplyStatus::ReplyOk, LinkState::NoResponse},         // 2 -> 0
      {Good, ReplyStatus::ReplyOk, LinkState::Connected},          // at 0: back to Connected
      {Garbage, ReplyStatus::ReplyBad, LinkState::BadPacket},      // 0 -> 1, at once
      {Good, ReplyStatus::ReplyOk, LinkState::BadPacket},          // 1 -> 0
      {Good, ReplyStatus::ReplyOk, LinkState::Connected},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i);
    Bytes poll = Request(kModule1, kStatusCommand);
    poll[5] = rows[i].answer;
    const uint8_t tag = Transact(poll, 200);
    ASSERT_FALSE(client.ResultsFor(tag).empty());
    EXPECT_EQ(client.ResultsFor(tag)[0].status(), rows[i].result);
    EXPECT_EQ(engine.State(), rows[i].after);
  }
  // Only changes were announced.
  const std::vector<LinkState> states = client.States();
  const std::vector<LinkState> announced(states.begin() + 4, states.end());
  EXPECT_EQ(announced, (std::vector<LinkState>{LinkState::NoResponse, LinkState::Connected, LinkState::BadPacket,
                                               LinkState::Connected}));
}

// The per-byte allowance lets a body that starts near the deadline arrive whole at
// 1200 baud (10 ms per byte); at 19200 baud there is none.
struct SlowLineRow {
  int baud;
  ReplyStatus expected;
};

// The fixture of the other tests with a baud rate and an expected result per row; the device's
// script is the same for all rows.
class SlowLine : public LinkOnDevice, public ::testing::WithParamInterface<SlowLineRow> {};

TEST_P(SlowLine, BodyReadAllowsEachByteItsTimeBeyondTheDeadline) {
  const Bytes reply = Reply(kModule1, kStatusReply, 53);
  ASSERT_EQ(reply.size(), 60u);
  // Sync and length at 400 ms of a 500 ms time-out, then the body, a byte every 5 ms,
  // ending near 690 ms: past the deadline, within 500 + 58 * 10 ms.
  Open(Answering([=](const Bytes&) {
         return DeviceAnswer{{400, Bytes(reply.begin(), reply.begin() + 2)}, {5, Bytes(reply.begin() + 2, reply.end()), 5}};
       }),
       GetParam().baud);
  client.cancelOnReply = true;
  Bytes poll = Request(kModule1, kStatusCommand);
  const uint8_t tag = Transact(poll, 500);
  // The reply ends past the deadline, so the transaction's end follows it at once,
  // before the cancel can take effect.
  const std::vector<LinkEvent> results = client.ResultsFor(tag);
  // The number of results is left open, because a good reply past the deadline is followed by the
  // transaction's own end. Just the first result counts.
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].status(), GetParam().expected);
  if (GetParam().expected == ReplyStatus::ReplyOk) {
    EXPECT_EQ(results[0].frame, reply);
  }
}

// At 1200 baud the 58 body bytes extend the limit to 1080 ms and the reply arrives whole. At 19200
// baud reading stops at 500 ms with the body incomplete, hence ReplyBad.
INSTANTIATE_TEST_SUITE_P(Bauds, SlowLine,
                         ::testing::Values(SlowLineRow{1200, ReplyStatus::ReplyOk}, SlowLineRow{19200, ReplyStatus::ReplyBad}));

// A reply that trickles in, in many small writes with pauses shorter than the time its
// bytes are allowed on the line, is still received as one frame; so is one that comes in
// bursts with the line silent between them for longer than the bursts' own line time, as
// from an adapter that hands bytes over in packets (4 bytes every 30 ms at 4800 baud).
struct TrickleRow {
  int baud;
  size_t piece;  // bytes per write
  int pauseMs;   // before each write
};

class TricklingReply : public LinkOnDevice, public ::testing::WithParamInterface<TrickleRow> {};

TEST_P(TricklingReply, IsReceivedAsOneFrame) {
  const TrickleRow row = GetParam();
  const Bytes reply = Reply(kModule1, kStatusReply, 33);
  DeviceAnswer pieces;
  // Cuts the 40 bytes into pieces, the last one possibly shorter. With a piece of 7 the last
  // starts at 35, and the minimum stops it at 40 instead of 42.
  for (size_t at = 0; at < reply.size(); at += row.piece) {
    const auto end = reply.begin() + static_cast<long>(std::min(reply.size(), at + row.piece));
    pieces.push_back({row.pauseMs, Bytes(reply.begin() + static_cast<long>(at), end)});
  }
  Open(Answering([=](const Bytes&) { return pieces; }), row.baud);
  client.cancelOnReply = true;
  Bytes poll = Request(kModule1, kStatusCommand);
  const uint8_t tag = Transact(poll, 1000);
  const std::vector<LinkEvent> results = client.ResultsFor(tag);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].status(), ReplyStatus::ReplyOk);
  EXPECT_EQ(results[0].frame, reply);
  EXPECT_EQ(results[0].offset, 0);
}

INSTANTIATE_TEST_SUITE_P(Pieces, TricklingReply,
                         ::testing::Values(TrickleRow{4800, 1, 1}, TrickleRow{4800, 3, 5}, TrickleRow{2400, 7, 20},
                                           TrickleRow{1200, 2, 15}, TrickleRow{4800, 4, 30}));

}  // namespace
}  // namespace kestrava::test
