#pragma once
// The cells of an event log list: drawn as the style draws item view cells, with the
// text kept a padding away from both edges of its cell, so that a right-aligned
// relative time and the unit list beside it read as two cells ("+ 0:00:00.4" and
// "Обводная цепь, 6"), not as one string. The background and the selection still fill
// the whole cell. UI thread only.

#include <QStyledItemDelegate>

class QFontMetrics;

namespace kestrava {

class LogCellDelegate : public QStyledItemDelegate {
 public:
  explicit LogCellDelegate(QObject* parent);

  // The space kept at each side of a cell's text in a list of this font.
  static int Padding(const QFontMetrics& metrics);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace kestrava
