#pragma once
// The "Тренды" window: how the measured quantities of the chosen units moved over the
// trend history. Left, the check lists of units (each with a piece of its line) and of
// quantities; right, the span choice, "Сейчас", one chart per chosen quantity (stacked,
// scrolled when they do not fit, their plots starting at one x) and a scroll bar over
// the history. It opens at its usual size, or smaller to fit the screen. Every chart shows
// the same time window, which follows the newest cycle until the user pans back (a drag
// on a chart or the scroll bar) and again after "Сейчас" or a pan to the newest end.
// The wheel on a chart and the span choice zoom.
//
// The window redraws at most every kRedrawMs, and only when the history has a new cycle
// or the user changed the view; each line carries only the window's samples, thinned to
// the plot's width. While the window is hidden or minimised no timer runs. The choice of
// units, quantities and span is stored in the program's settings at every change.
// Closing the window hides it; its owner keeps it. UI thread only.

#include <QWidget>
#include <cstdint>
#include <vector>

#include "trend/TrendHistory.h"
#include "ui/TrendSelection.h"
#include "ui/TrendTimeWindow.h"

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QTimer;
class QVBoxLayout;

namespace kestrava {

class TrendChart;

class TrendWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRedrawMs = 250;

  // `history` must outlive the window. `parent` (the main window) keeps the window usable
  // while the main window runs modally.
  TrendWindow(const TrendHistory& history, QWidget* parent);
  ~TrendWindow() override;

  // The controls and the state, for tests and screenshots.
  QListWidget* unitList() const { return unitList_; }
  QListWidget* quantityList() const { return quantityList_; }
  QComboBox* spanChoice() const { return spanChoice_; }
  QPushButton* liveButton() const { return liveButton_; }
  QScrollBar* panBar() const { return panBar_; }
  QScrollArea* chartArea() const { return chartArea_; }
  std::vector<TrendChart*> Charts() const { return charts_; }
  const TrendTimeWindow& TimeWindow() const { return time_; }
  bool RedrawTimerRunning() const;
  // Redraws done since the window was made.
  int RedrawCount() const { return redraws_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Keeps the window as large as its texts and one chart need.
  void UpdateMinimumSize();
  // The size the window opens with: its usual size within the screen.
  QSize FirstSize() const;
  // Lines up the plot areas of the charts.
  void AlignPlotAreas();
  void FillQuantityList();
  // Lists the units the history knows and those chosen before, in unit order.
  void UpdateUnitList();
  void OnUnitChecked();
  void OnQuantityChecked(QListWidgetItem* item);
  // Makes the charts of the chosen quantities and gives them the chosen units' lines.
  void RebuildCharts();
  std::vector<int> ShownUnits() const;
  void OnZoom(int steps);
  void OnPan(int pixels, int plotWidth);
  void OnPanBar(int value);
  // Starts or stops the redraw timer as the window is seen or not.
  void UpdateTimer();
  // Redraws on the next tick.
  void Invalidate();
  void OnTick();
  void Redraw();
  void UpdatePanBar();

  const TrendHistory& history_;
  TrendSelection selection_;
  TrendTimeWindow time_;
  QListWidget* unitList_;
  QListWidget* quantityList_;
  QComboBox* spanChoice_;
  QPushButton* liveButton_;
  QScrollArea* chartArea_;
  QWidget* chartBox_;
  QVBoxLayout* chartLayout_;
  QLabel* nothingChosen_;
  QScrollBar* panBar_;
  QTimer* timer_;
  std::vector<TrendChart*> charts_;
  std::vector<int> listedUnits_;
  uint64_t drawnRevision_ = 0;
  bool viewChanged_ = true;
  int programmaticChange_ = 0;  // > 0 while the window itself sets its controls
  int redraws_ = 0;
};

}  // namespace kestrava
