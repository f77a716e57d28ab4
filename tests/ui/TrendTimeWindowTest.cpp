// The trend window's shared time window: following the newest sample, panning back
// within the history held, and zooming around the right edge or the middle.
#include <QTest>

#include "ui/TrendTimeWindow.h"

using kestrava::TrendTimeWindow;

namespace {

constexpr int64_t kMinute = 60 * 1000;
constexpr int64_t kHour = 60 * kMinute;
// A history of three hours of cycles.
constexpr int64_t kOldest = 1'800'000'000'000;
constexpr int64_t kNewest = kOldest + 3 * kHour;

size_t IndexOf(int64_t span) {
  const auto& spans = TrendTimeWindow::Spans();
  return static_cast<size_t>(std::find(spans.begin(), spans.end(), span) - spans.begin());
}

TrendTimeWindow Window(int64_t span) {
  TrendTimeWindow window;
  window.SetSpanIndex(IndexOf(span));
  window.SetHeld(kOldest, kNewest);
  return window;
}

}  // namespace

class TrendTimeWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void spansAreAscendingFromAMinuteToADay() {
    const auto& spans = TrendTimeWindow::Spans();
    QCOMPARE(spans.front(), kMinute);
    QCOMPARE(spans.back(), 24 * kHour);
    QVERIFY(std::is_sorted(spans.begin(), spans.end()));
    QCOMPARE(spans[TrendTimeWindow::kDefaultSpanIndex], 30 * kMinute);
  }

  // Following, the right edge is the newest sample, whatever comes in.
  void followsTheNewestSample() {
    TrendTimeWindow window = Window(30 * kMinute);
    QVERIFY(window.Following());
    QCOMPARE(window.EndMs(), kNewest);
    QCOMPARE(window.StartMs(), kNewest - 30 * kMinute);
    window.SetHeld(kOldest, kNewest + 1000);
    QCOMPARE(window.EndMs(), kNewest + 1000);
  }

  // Panned back, the window stays while cycles come, until "live" or a pan to the end.
  void panningBackStopsFollowingUntilLive() {
    TrendTimeWindow window = Window(30 * kMinute);
    window.PanBy(-kHour);
    QVERIFY(!window.Following());
    QCOMPARE(window.EndMs(), kNewest - kHour);
    window.SetHeld(kOldest, kNewest + 5000);
    QCOMPARE(window.EndMs(), kNewest - kHour);
    window.Follow();
    QVERIFY(window.Following());
    QCOMPARE(window.EndMs(), kNewest + 5000);

    window.PanBy(-kHour);
    window.PanBy(2 * kHour);  // past the newest sample: live again
    QVERIFY(window.Following());
    QCOMPARE(window.EndMs(), kNewest + 5000);
  }

  // The window never leaves the history: its start stays at or after the oldest sample,
  // also when the oldest samples go while the user looks at them.
  void panStaysWithinTheHistory() {
    TrendTimeWindow window = Window(30 * kMinute);
    window.PanTo(kOldest - kHour);
    QCOMPARE(window.StartMs(), kOldest);
    QVERIFY(!window.Following());
    window.SetHeld(kOldest + 10 * kMinute, kNewest + 10 * kMinute);
    QCOMPARE(window.StartMs(), kOldest + 10 * kMinute);

    // A history shorter than the span cannot be panned: the window shows all of it.
    TrendTimeWindow wide = Window(24 * kHour);
    wide.PanBy(-kHour);
    QVERIFY(wide.Following());
    QCOMPARE(wide.EndMs(), kNewest);
  }

  // A zoom keeps the right edge while following and the middle while panned back, and
  // stops at the shortest and longest span.
  void zoomKeepsTheEdgeOrTheMiddle() {
    TrendTimeWindow following = Window(30 * kMinute);
    following.Zoom(1);
    QCOMPARE(following.SpanMs(), 15 * kMinute);
    QCOMPARE(following.EndMs(), kNewest);

    TrendTimeWindow panned = Window(30 * kMinute);
    panned.PanTo(kNewest - kHour);
    const int64_t middle = panned.EndMs() - panned.SpanMs() / 2;
    panned.Zoom(-1);
    QCOMPARE(panned.SpanMs(), kHour);
    QCOMPARE(panned.EndMs() - panned.SpanMs() / 2, middle);
    QVERIFY(!panned.Following());

    TrendTimeWindow shortest = Window(kMinute);
    shortest.Zoom(3);
    QCOMPARE(shortest.SpanMs(), kMinute);
    TrendTimeWindow longest = Window(24 * kHour);
    longest.Zoom(-3);
    QCOMPARE(longest.SpanMs(), 24 * kHour);
  }
};

QTEST_GUILESS_MAIN(TrendTimeWindowTest)
#include "TrendTimeWindowTest.moc"
