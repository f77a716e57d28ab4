/*
 * Ties one widget to one core control in both directions. Typing, clicks and focus changes go to
 * the control through signal handlers and an event filter, while the control, holding this link as
 * its observer, calls back to have text or check state, enabled state and mark redrawn from its
 * current values.
 */
#include "ui/MarkedControlLink.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QPalette>

namespace kestrava {

MarkedControlLink::MarkedControlLink(CMarkedControl& control, QWidget* widget)
    : QObject(widget), control_(control), widget_(widget) {
  if (auto* markedEdit = dynamic_cast<CMarkedEdit*>(&control)) {
    edit_ = qobject_cast<QLineEdit*>(widget);
    // textEdited fires for the user's typing but not for setText, so the refresh in ControlUpdated
    // does not come back here as user input.
    if (edit_ != nullptr)
      connect(edit_, &QLineEdit::textEdited, this,
              [markedEdit](const QString& text) { markedEdit->OnUserText(text.toStdString()); });
  } else if (auto* markedButton = dynamic_cast<CMarkedButton*>(&control)) {
    button_ = qobject_cast<QAbstractButton*>(widget);
    if (button_ != nullptr) {
      // The binding, not the button's own checking, decides the state: after the click
      // the button shows whatever the binding made of it.
      connect(button_, &QAbstractButton::clicked, this, [this, markedButton] {
        markedButton->OnClicked();
        ControlUpdated();
      });
    }
  }
  widget_->installEventFilter(this);
  control_.SetObserver(this);
  // The first refresh is made by hand, so the widget matches the control before any change is
  // reported.
  ControlUpdated();
}

MarkedControlLink::~MarkedControlLink() { control_.SetObserver(nullptr); }

void MarkedControlLink::ControlUpdated() {
  if (edit_ != nullptr) {
    const QString text = QString::fromStdString(static_cast<CMarkedEdit&>(control_).Text());
    // Setting equal text would still move the cursor, so an unchanged edit is left alone.
    if (edit_->text() != text) {
      edit_->setText(text);
      edit_->setCursorPosition(0);
    }
  } else if (button_ != nullptr) {
    const int state = static_cast<CMarkedButton&>(control_).CheckState();
    if (auto* box = qobject_cast<QCheckBox*>(button_)) {
      // A negative state shows as partly checked, 0 as clear and anything above as checked: -1, 0
      // and 2 give those three in turn.
      box->setCheckState(state < 0 ? Qt::PartiallyChecked : state == 0 ? Qt::Unchecked : Qt::Checked);
    } else {
      button_->setChecked(state == 1);
    }
  }
  widget_->setEnabled(control_.Enabled());
  ShowMark();
}

void MarkedControlLink::ShowMark() {
  QColor colour;
  if (control_.Mark() == ControlMark::Changed) colour = ChangedColour();
  if (control_.Mark() == ControlMark::Unacceptable) colour = UnacceptableColour();
  // Starting afresh from the parent's palette drops the colours of an earlier mark once the
  // control has none.
  QPalette palette = widget_->parentWidget() != nullptr ? widget_->parentWidget()->palette() : QPalette();
  // An edit is coloured inside its frame; a button behind its box and text. The marks
  // are light, so their text is dark whatever the palette (a dark one has light text).
  const QPalette::ColorRole role = edit_ != nullptr ? QPalette::Base : QPalette::Window;
  const QPalette::ColorRole textRole = edit_ != nullptr ? QPalette::Text : QPalette::WindowText;
  if (colour.isValid()) {
    // The Disabled group is left out, so a disabled widget keeps its usual greyed colours.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      palette.setColor(group, role, colour);
      palette.setColor(group, textRole, MarkTextColour());
      palette.setColor(group, QPalette::ButtonText, MarkTextColour());
    }
  }
  widget_->setPalette(palette);
  if (button_ != nullptr) widget_->setAutoFillBackground(colour.isValid());
}

bool MarkedControlLink::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget_) {
    if (event->type() == QEvent::FocusIn) {
      control_.OnFocusGained();
    } else if (event->type() == QEvent::FocusOut) {
      if (auto* edit = dynamic_cast<CMarkedEdit*>(&control_)) {
        edit->OnFocusLost();
      } else if (auto* button = dynamic_cast<CMarkedButton*>(&control_)) {
        button->OnFocusLost();
      }
    }
  }
  // The base filter returns false, so the widget still handles the focus event itself, after the
  // control has heard of it.
  return QObject::eventFilter(watched, event);
}

}  // namespace kestrava
