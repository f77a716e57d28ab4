#pragma once
// The cells of a status list: drawn as the style draws item view cells, but with one
// height for every row, taken once per font from a single cell. A list asks for the
// height of a row whenever one of its cells changes, and the plain delegate would then
// measure every text of the row; here a changed cell costs no measuring of the others.
// Column widths are set by the list's window, not taken from the cells. UI thread only.

#include <QFont>
#include <QStyledItemDelegate>

namespace kestrava {

class ListCellDelegate : public QStyledItemDelegate {
 public:
  explicit ListCellDelegate(QObject* parent);

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  mutable QFont font_;       // the font the height was taken for
  mutable int height_ = -1;  // -1: not taken yet
};

}  // namespace kestrava
