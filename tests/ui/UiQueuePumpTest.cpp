// The UiQueue pump: results posted from other threads run on the UI thread, in the
// order posted, as soon as the event loop runs; and a pump that goes while a worker
// keeps posting leaves nothing behind that could reach it.
#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "link/UiQueue.h"
#include "ui/UiQueuePump.h"

class UiQueuePumpTest : public QObject {
  Q_OBJECT

 private slots:
  void runsWorkerPostsOnTheUiThreadInOrder() {
    kestrava::UiQueue queue;
    kestrava::UiQueuePump pump(queue);
    const std::thread::id uiThread = std::this_thread::get_id();
    std::vector<int> order;
    bool allOnUiThread = true;
    constexpr int kPosts = 500;
    std::thread worker([&] {
      for (int i = 0; i < kPosts; ++i) {
        queue.Post(nullptr, [&, i] {
          order.push_back(i);
          allOnUiThread = allOnUiThread && std::this_thread::get_id() == uiThread;
        });
      }
    });
    worker.join();
    QVERIFY(QTest::qWaitFor([&] { return order.size() == kPosts; }, 10000));
    QVERIFY(allOnUiThread);
    for (int i = 0; i < kPosts; ++i) QCOMPARE(order[static_cast<size_t>(i)], i);
  }

  // Tasks posted before the pump existed are not left waiting for the next post.
  void runsWhatWasPostedBeforeThePumpCame() {
    kestrava::UiQueue queue;
    bool ran = false;
    queue.Post(nullptr, [&] { ran = true; });
    kestrava::UiQueuePump pump(queue);
    QVERIFY(QTest::qWaitFor([&] { return ran; }, 10000));
  }

  void pumpMayGoWhileAWorkerPosts() {
    kestrava::UiQueue queue;
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    // The worker posts without pause but yields the processor between posts: a drain runs
    // until the queue is empty, and posting costs less than running a task, so on a loaded
    // machine (a sanitizer run) a worker that never yields kept one drain going for ever.
    std::thread worker([&] {
      while (!stop) {
        queue.Post(nullptr, [] {});
        ++posted;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
    });
    for (int round = 0; round < 20; ++round) {
      kestrava::UiQueuePump pump(queue);
      const int before = posted;
      QVERIFY(QTest::qWaitFor([&] { return posted > before + 10; }, 10000));
      QCoreApplication::processEvents();
    }
    stop = true;
    worker.join();
    // Whatever the gone pumps were sent is dropped with them; the queue still works.
    queue.Drain();
    bool ran = false;
    queue.Post(nullptr, [&] { ran = true; });
    QCOMPARE(queue.Drain(), size_t{1});
    QVERIFY(ran);
  }
};

QTEST_GUILESS_MAIN(UiQueuePumpTest)
#include "UiQueuePumpTest.moc"
