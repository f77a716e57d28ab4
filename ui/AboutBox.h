#pragma once
// The about box: the program icon, name and version, what it is for, the year, and a
// button that closes it. Modal; UI thread only.

#include <QDialog>

namespace kestrava {

class AboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit AboutBox(QWidget* parent);
};

}  // namespace kestrava
