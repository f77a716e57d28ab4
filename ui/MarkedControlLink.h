#pragma once
// Makes a Qt control follow one control of a parameter page as the core keeps it: an
// edit (QLineEdit) a CMarkedEdit, a check box or radio button (QAbstractButton) a
// CMarkedButton. The widget shows the control's text or check state, its mark as the
// background (yellow changed, pink unacceptable, with dark text on either) and its
// enabled state; it reports the
// user's typing, the focus coming and going and clicks back to the control. Typed text
// is taken only when the edit loses the focus. The link is a child of its widget and
// goes with it; the core's control must outlive the widget. UI thread only.

#include <QColor>
#include <QObject>

#include "params/MarkedControls.h"

class QAbstractButton;
class QLineEdit;
class QWidget;

namespace kestrava {

class MarkedControlLink : public QObject, public ControlObserver {
  Q_OBJECT

 public:
  static QColor ChangedColour() { return QColor(240, 240, 100); }
  static QColor UnacceptableColour() { return QColor(255, 160, 160); }
  // The text on either mark.
  static QColor MarkTextColour() { return QColor(Qt::black); }

  // `widget` is a QLineEdit for a CMarkedEdit, a QAbstractButton for a CMarkedButton.
  MarkedControlLink(CMarkedControl& control, QWidget* widget);
  ~MarkedControlLink() override;

  void ControlUpdated() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowMark();

  CMarkedControl& control_;
  QWidget* widget_;
  QLineEdit* edit_ = nullptr;
  QAbstractButton* button_ = nullptr;
};

}  // namespace kestrava
