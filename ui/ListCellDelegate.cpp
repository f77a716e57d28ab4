#include "ui/ListCellDelegate.h"

#include <QApplication>
#include <QStyle>

namespace kestrava {

ListCellDelegate::ListCellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize ListCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (height_ < 0 || option.font != font_) {
    // A cell with a line of text, whatever the cell asked about holds (it may be empty).
    QStyleOptionViewItem line = option;
    initStyleOption(&line, index);
    line.text = QStringLiteral("Ag");
    line.features |= QStyleOptionViewItem::HasDisplay;
    const QWidget* widget = option.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    font_ = option.font;
    height_ = style->sizeFromContents(QStyle::CT_ItemViewItem, &line, QSize(), widget).height();
  }
  return QSize(0, height_);
}

}  // namespace kestrava
