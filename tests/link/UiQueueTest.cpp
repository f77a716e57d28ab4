/*
 * Checks how tasks posted from one thread run on the thread that pumps the queue, and what happens
 * to them when their client dies first. Each task carries the client it belongs to, or nullptr for
 * none. Nothing runs until the test calls Drain or PumpUntil, so the recorded calls are read after
 * one of them.
 */
#include "link/UiQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "link/LinkClient.h"

namespace kestrava {
namespace {

class RecordingClient : public LinkClient {
 public:
  explicit RecordingClient(UiQueue& queue) : LinkClient(queue) {}
  // Packs both values into one number, so wParam must stay below 256: message 1 with wParam 5 is
  // stored as 0x105.
  void OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t*) override { seen.push_back(message << 8 | wParam); }
  std::vector<uint32_t> seen;
};

void PostMessage(UiQueue& queue, RecordingClient* client, uint32_t message, uint32_t wParam) {
  queue.Post(client, [client, message, wParam] { client->OnLinkMessage(message, wParam, nullptr); });
}

TEST(UiQueue, RunsTasksInPostOrderAcrossThreads) {
  UiQueue queue;
  RecordingClient client(queue);
  std::thread worker([&] {
    for (uint32_t i = 0; i < 100; ++i) PostMessage(queue, &client, 1, i);
  });
  // EXPECT instead of ASSERT, because returning before the join would destroy a joinable thread
  // and terminate the process.
  EXPECT_TRUE(queue.PumpUntil([&] { return client.seen.size() == 100; }, std::chrono::seconds(30)));
  worker.join();
  for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(client.seen[i], (1u << 8) | i);
}

TEST(UiQueue, DestroyedClientReceivesNothingQueued) {
  UiQueue queue;
  auto doomed = std::make_unique<RecordingClient>(queue);
  RecordingClient survivor(queue);
  RecordingClient* raw = doomed.get();
  PostMessage(queue, raw, 1, 1);
  PostMessage(queue, &survivor, 2, 2);
  doomed.reset();
  // Only the survivor's task counts as run; the other captured a raw pointer that dangles after
  // the reset.
  EXPECT_EQ(queue.Drain(), 1u);
  ASSERT_EQ(survivor.seen.size(), 1u);
}

TEST(UiQueue, WakeupHookRunsOnEveryPost) {
  UiQueue queue;
  std::atomic<int> wakeups{0};
  queue.SetWakeup([&] { ++wakeups; });
  queue.Post(nullptr, [] {});
  queue.Post(nullptr, [] {});
  EXPECT_EQ(wakeups.load(), 2);
  EXPECT_EQ(queue.Drain(), 2u);
}

TEST(UiQueue, PumpUntilGivesUpAtTheTimeout) {
  UiQueue queue;
  EXPECT_FALSE(queue.PumpUntil([] { return false; }, std::chrono::milliseconds(20)));
}

}  // namespace
}  // namespace kestrava
