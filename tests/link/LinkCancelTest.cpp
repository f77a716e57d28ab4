// Cancel against a worker that is busy in a port operation: it returns at once, and
// nothing of the cancelled transaction reaches the requester afterwards.
#include "link/LinkEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>

#include "link/LinkTestSupport.h"
#include "link/SerialPort.h"

namespace kestrava::test {
namespace {

// A line whose reads come back empty at once, except once held: then the next read
// waits, deaf to the wake fd, until released, and that read and the ones after it bring
// `reply`.
class HeldPort : public SerialPort {
 public:
  // Until held, the whole reply counts as given.
  explicit HeldPort(const Bytes& reply) : reply_(reply), given_(reply.size()) {}

  SerialIoResult Read(uint8_t* data, size_t length, int, int) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (held_) {
      reading_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !held_; });
    }
    const size_t count = std::min(length, reply_.size() - given_);
    std::copy(reply_.begin() + static_cast<long>(given_), reply_.begin() + static_cast<long>(given_ + count), data);
    given_ += count;
    return {SerialIoResult::Outcome::Done, count};
  }
  SerialIoResult Write(const uint8_t*, size_t length, int, int) override { return {SerialIoResult::Outcome::Done, length}; }
  bool Purge() override { return true; }
  bool Flush() override { return true; }
  std::string LastError() const override { return {}; }

  void Hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
    given_ = 0;
  }
  bool WaitReading() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kGenerous, [this] { return reading_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }

 private:
  const Bytes reply_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool reading_ = false;
  size_t given_;
};

TEST(LinkCancel, ReturnsAtOnceWhileTheWorkerIsBusyAndNothingOfTheTransactionFollows) {
  const Bytes reply = Reply(0x01, 0x64);
  HeldPort* port = nullptr;
  UiQueue queue;
  CLinkEngine engine(queue, [&](const ConnectionSettings&, std::string*) {
    auto held = std::make_unique<HeldPort>(reply);
    port = held.get();
    return held;
  });
  RecordingClient client(queue, engine);
  engine.AttachStateWindow(&client, WM_LINK_STATE);
  ASSERT_TRUE(engine.Open(SettingsFor("held")));
  ASSERT_TRUE(WaitConnected(queue, client));

  client.reply.fill(0xAA);
  port->Hold();
  Bytes frame = Request(0x01, 0x63);
  const uint8_t cancelled = engine.Queue(&client, WM_MODULE_STATUS, frame.data(), client.reply.data(), 500, 0);
  ASSERT_TRUE(port->WaitReading());
  std::future<void> cancel = std::async(std::launch::async, [&] { engine.Cancel(cancelled); });
  const bool returned = cancel.wait_for(kGenerous) == std::future_status::ready;
  port->Release();  // the worker goes on with a whole good reply in hand
  ASSERT_TRUE(returned) << "Cancel waited for the busy worker";

  // The transaction behind it runs only once the cancelled one is over.
  Bytes next = Request(0x01, 0x63);
  const uint8_t after = engine.Queue(&client, WM_MODULE_STATUS, next.data(), client.reply.data(), 100, 0);
  ASSERT_TRUE(queue.PumpUntil([&] { return client.Finished(after); }, kGenerous));
  EXPECT_TRUE(client.ResultsFor(cancelled).empty());
  for (uint8_t byte : client.reply) ASSERT_EQ(byte, 0xAA) << "the cancelled transaction wrote into the reply buffer";
  ASSERT_TRUE(CloseLink(queue, engine, client));
}

}  // namespace
}  // namespace kestrava::test
