/*
 * Builds a parameter window from its bar's catalogue and carries traffic both ways between the
 * widgets and the bar. The constructor makes one tab per catalogue page, then MakeBar builds the
 * status line, the comment and the buttons below them. Widgets the bar can switch by BarControl
 * are entered in controls_, where EnableControl and ShowControl look them up. Clicks, Escape and
 * the close box go straight to bar_, which acts on the window through the overridden view methods.
 */
#include "ui/ParameterSheet.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/StringTable.h"
#include "params/CParameterBar.h"
#include "params/CSystemParameterBar.h"
#include "ui/ParameterPage.h"
#include "ui/ProgramIcon.h"

namespace kestrava {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Lines the status line keeps room for, so that a long description shows whole
// without the window changing its size.
constexpr int kStatusLines = 2;

// The password buttons of the system window's page.
constexpr int kChangePasswordId = 1196;
constexpr int kClearPasswordId = 1202;

}  // namespace

ParameterSheet::ParameterSheet(CParameterBar& bar, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      bar_(bar), tabs_(new QTabWidget(this)) {
  setWindowIcon(ProgramIcon());
  setWindowTitle(Q(bar.WindowTitle()));
  for (const CParameterPage& catalogued : bar.Catalogue().Pages()) {
    // tabs_ owns the page; pages_ only points to it. Both grow in the same step, so an index into
    // pages_ is also the tab index.
    auto* page = new ParameterPage(bar.Catalogue(), catalogued.dialogId, tabs_);
    pages_.push_back(page);
    tabs_->addTab(page, Q(Text(PageTitle(catalogued.dialogId))));
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(MakeBar());

  for (ParameterPage* page : pages_) {
    QPushButton* change = page->passwordButton(kChangePasswordId);
    QPushButton* clear = page->passwordButton(kClearPasswordId);
    // A page counts only if it has both buttons. If no page does, controls_ gets no password
    // entries and barControl answers null for them.
    if (change == nullptr || clear == nullptr) continue;
    controls_[BarControl::ChangePassword] = change;
    controls_[BarControl::ClearPassword] = clear;
    // With another kind of bar the buttons are still registered but get no click handler. The
    // handlers keep a plain pointer, which holds because the bar outlives the sheet.
    if (auto* system = dynamic_cast<CSystemParameterBar*>(&bar)) {
      connect(change, &QPushButton::clicked, this,
              [system] { system->OnPasswordButton(CSystemParameterBar::kChangePasswordButton); });
      connect(clear, &QPushButton::clicked, this,
              [system] { system->OnPasswordButton(CSystemParameterBar::kClearPasswordButton); });
    }
    // Stays hidden when the page is shown, until ShowControl is called for ClearPassword.
    clear->hide();
  }
  // Not resizable: the size the pages and the bar need at the current font.
  adjustSize();
  // Must follow the building of the pages and the bar, since sizeHint counts only what the layout
  // holds by then.
  setFixedSize(sizeHint());
}

QWidget* ParameterSheet::MakeBar() {
  auto* bar = new QWidget(this);
  statusLine_ = new QLabel(bar);
  statusLine_->setAlignment(Qt::AlignCenter);
  statusLine_->setWordWrap(true);
  // Ignored drops the text's own width from the layout, so a long description wraps instead of
  // asking for a wider window.
  statusLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // With a line spacing of 16 pixels this gives 16 * 2 + 4 = 36, whatever the text.
  statusLine_->setFixedHeight(statusLine_->fontMetrics().lineSpacing() * kStatusLines + 4);
  statusLine_->setFrameShape(QFrame::StyledPanel);
  statusLine_->setFrameShadow(QFrame::Sunken);
  controls_[BarControl::StatusLine] = statusLine_;

  // Makes one button, enters it in controls_ and ties its click to a CParameterBar method called
  // on bar_.
  auto button = [this, bar](BarControl control, StringId text, void (CParameterBar::*action)()) {
    auto* made = new QPushButton(Q(Text(text)), bar);
    made->setAutoDefault(false);
    // Off until the bar calls EnableControl; only the hide button is switched on below.
    made->setEnabled(false);
    connect(made, &QPushButton::clicked, this, [this, action] { (bar_.*action)(); });
    controls_[control] = made;
    return made;
  };
  auto* commentLabel = new QLabel(Q(Text(IDS_PARAM_BAR_COMMENT_LABEL)), bar);
  comment_ = new QLineEdit(bar);
  // A mnemonic in the label's text, if it has one, moves the focus to the edit.
  commentLabel->setBuddy(comment_);
  controls_[BarControl::CommentLabel] = commentLabel;
  controls_[BarControl::CommentEdit] = comment_;

  // The status line; the file buttons with the comment; the transaction buttons with
  // "Скрыть" at the right.
  auto* rows = new QVBoxLayout(bar);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->addWidget(statusLine_);
  auto* files = new QHBoxLayout;
  files->addWidget(button(BarControl::OpenButton, IDS_PARAM_BAR_OPEN, &CParameterBar::OnOpenButton));
  files->addWidget(button(BarControl::SaveButton, IDS_PARAM_BAR_SAVE, &CParameterBar::OnSaveButton));
  files->addWidget(commentLabel);
  files->addWidget(comment_, 1);
  rows->addLayout(files);
  auto* commands = new QHBoxLayout;
  commands->addWidget(button(BarControl::SetButton, IDS_PARAM_BAR_SET, &CParameterBar::OnSetButton));
  commands->addWidget(button(BarControl::ReadButton, IDS_PARAM_BAR_READ, &CParameterBar::OnReadButton));
  commands->addWidget(button(BarControl::DefaultsButton, IDS_PARAM_BAR_DEFAULTS, &CParameterBar::OnReadDefaultsButton));
  commands->addStretch(1);
  auto* hide = button(BarControl::HideButton, IDS_PARAM_BAR_HIDE, &CParameterBar::OnHideButton);
  hide->setEnabled(true);
  commands->addWidget(hide);
  rows->addLayout(commands);
  return bar;
}

void ParameterSheet::SetCaption(const std::string& caption) { setWindowTitle(Q(caption)); }

void ParameterSheet::SetStatusLine(const std::string& text) { statusLine_->setText(Q(text)); }

// Null is an ordinary answer here: EnableControl and ShowControl then do nothing, so the bar need
// not know which controls its window has.
QWidget* ParameterSheet::barControl(BarControl control) const {
  const auto found = controls_.find(control);
  return found != controls_.end() ? found->second : nullptr;
}

void ParameterSheet::EnableControl(BarControl control, bool enabled) {
  if (QWidget* widget = barControl(control)) widget->setEnabled(enabled);
}

void ParameterSheet::ShowControl(BarControl control, bool shown) {
  if (QWidget* widget = barControl(control)) widget->setVisible(shown);
}

std::string ParameterSheet::CommentText() const { return comment_->text().toStdString(); }

void ParameterSheet::SetCommentText(const std::string& text) { comment_->setText(Q(text)); }

void ParameterSheet::ShowSheet() {
  if (!placed_) {
    // The first time over the middle of the main window, inside its screen; afterwards
    // where the user left it.
    placed_ = true;
    if (QWidget* owner = parentWidget()) {
      QRect frame(QPoint(), frameSize());
      frame.moveCenter(owner->frameGeometry().center());
      if (const QScreen* screen = owner->screen()) {
        const QRect room = screen->availableGeometry();
        // Example: on a screen spanning 0 to 1919, a frame 600 wide may start at 1319 at most, so
        // 1500 becomes 1319 and -40 becomes 0. The outer max wins, so a frame larger than the
        // screen keeps its left and top edges in view.
        frame.moveLeft(std::max(room.left(), std::min(frame.left(), room.right() - frame.width())));
        frame.moveTop(std::max(room.top(), std::min(frame.top(), room.bottom() - frame.height())));
      }
      move(frame.topLeft());
    }
  }
  if (isMaximized()) {
    showMaximized();
  } else {
    // showNormal also brings back a minimised window, which show() would leave minimised.
    showNormal();
  }
  raise();
  activateWindow();
}

// hide() sends no close event, so this does not call the bar back through closeEvent.
void ParameterSheet::HideSheet() { hide(); }

void ParameterSheet::closeEvent(QCloseEvent* event) {
  // The window lives as long as the program; closing it only hides it.
  event->ignore();
  bar_.OnHideButton();
}

// Receives the keys that the focused child widget did not accept.
void ParameterSheet::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      bar_.OnHideButton();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return;  // no default button: Enter does nothing
    default:
      QWidget::keyPressEvent(event);
  }
}

}  // namespace kestrava
