#pragma once
// The header of a status list. Column widths are fixed by the window's logic and most
// headers are longer than their columns, so a header is drawn word-wrapped over up to
// `maxLines` lines and, where it still does not fit, ends in an ellipsis; its tooltip
// shows it whole. UI thread only.

#include <QHeaderView>

namespace kestrava {

class ListHeader : public QHeaderView {
 public:
  ListHeader(int maxLines, QWidget* parent);

  QSize sizeHint() const override;

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

 private:
  int maxLines_;
};

}  // namespace kestrava
