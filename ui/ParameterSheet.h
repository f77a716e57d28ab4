#pragma once
// A parameter window on Qt: the sheet with the pages of its bar's catalogue and, below
// them, the command bar with its status line, "Открыть", "Сохранить как", the comment
// and its label, "Установить параметры", "Читать параметры", "Читать умолчания" and
// "Скрыть". It is the bar's ParameterBarView: it shows the caption, status line and
// buttons the bar gives it and hands the buttons to the bar. Created hidden; the close
// box and Escape hide it like "Скрыть", Enter does nothing. Its size is fixed at the
// one its pages need, so it keeps it between openings; it first shows over the middle
// of the main window.
// The bar must outlive the sheet; detach the sheet from the bar (AttachView(nullptr))
// before it goes. `parent` (the main window) keeps the sheet usable while the main
// window runs modally. UI thread only.

#include <QWidget>
#include <map>
#include <vector>

#include "params/ParameterBarView.h"

class QLabel;
class QLineEdit;
class QTabWidget;

namespace kestrava {

class CParameterBar;
class ParameterPage;

class ParameterSheet : public QWidget, public ParameterBarView {
  Q_OBJECT

 public:
  ParameterSheet(CParameterBar& bar, QWidget* parent);

  void SetCaption(const std::string& caption) override;
  void SetStatusLine(const std::string& text) override;
  void EnableControl(BarControl control, bool enabled) override;
  void ShowControl(BarControl control, bool shown) override;
  std::string CommentText() const override;
  void SetCommentText(const std::string& text) override;
  void ShowSheet() override;
  void HideSheet() override;

  // The widgets, for tests and screenshots.
  QTabWidget* tabs() const { return tabs_; }
  ParameterPage* page(int index) const { return pages_.at(static_cast<size_t>(index)); }
  int pageCount() const { return static_cast<int>(pages_.size()); }
  // A bar control (the password buttons live on the system window's page); null when
  // the window has none.
  QWidget* barControl(BarControl control) const;
  QLabel* statusLine() const { return statusLine_; }
  QLineEdit* commentEdit() const { return comment_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* MakeBar();

  CParameterBar& bar_;
  QTabWidget* tabs_;
  std::vector<ParameterPage*> pages_;
  QLabel* statusLine_ = nullptr;
  QLineEdit* comment_ = nullptr;
  std::map<BarControl, QWidget*> controls_;
  bool placed_ = false;  // shown once: the user's place is kept
};

}  // namespace kestrava
