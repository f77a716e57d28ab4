/*
 * Paints each log cell in two passes over one style option, first the panel across the full
 * rectangle, then the text in a narrowed one; the size hint grows by the same padding, so the text
 * loses no room to it.
 */
#include "ui/LogCellDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>

namespace kestrava {

LogCellDelegate::LogCellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Integer division rounds down: an average character width of 7 gives 21 / 4 = 5 pixels a side.
int LogCellDelegate::Padding(const QFontMetrics& metrics) { return metrics.averageCharWidth() * 3 / 4; }

void LogCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  const QWidget* widget = option.widget;
  const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  // The whole cell's background, selection and focus first, without the text.
  QStyleOptionViewItem background = cell;
  background.text.clear();
  background.features &= ~QStyleOptionViewItem::HasDisplay;
  style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
  // Then the text inside the padding.
  const int padding = Padding(cell.fontMetrics);
  cell.rect.adjust(padding, 0, -padding, 0);
  // The first pass has drawn the focus already; left set, it would be drawn again around the
  // narrowed rectangle.
  cell.state &= ~QStyle::State_HasFocus;
  style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
}

QSize LogCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QSize size = QStyledItemDelegate::sizeHint(option, index);
  return QSize(size.width() + 2 * Padding(option.fontMetrics), size.height());
}

}  // namespace kestrava
