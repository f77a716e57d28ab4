#pragma once
// The header of a status list. Most headers are longer than the widths their columns
// are given, so a header is drawn word-wrapped over up to `maxLines` lines and, where it
// still does not fit, ends in an ellipsis; its tooltip shows it whole. UI thread only.

#include <QHeaderView>

namespace kestrava {

class ListHeader : public QHeaderView {
 public:
  ListHeader(int maxLines, QWidget* parent);

  QSize sizeHint() const override;

  // The narrowest column width from `width` up in which `text` shows whole within the
  // header's lines (a word longer than any line is allowed for: the width grows to it).
  int WidthToShow(const QString& text, int width) const;
  // Whether `text` shows whole within the header's lines in a column `width` wide.
  bool ShowsWhole(const QString& text, int width) const;

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

 private:
  int maxLines_;
};

}  // namespace kestrava
