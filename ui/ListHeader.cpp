#include "ui/ListHeader.h"

#include <QPainter>
#include <QStyleOptionHeader>
#include <algorithm>
#include <limits>

namespace kestrava {

namespace {

constexpr int kTextMargin = 4;  // pixels left and right of a header text
constexpr int kRoundingSlack = 2;

// Lays `text` out in lines no wider than `width`, at most `maxLines`; the last line
// ends in an ellipsis when the text goes on.
QStringList WrapLines(const QString& text, const QFontMetrics& metrics, int width, int maxLines) {
  QStringList lines;
  QString rest = text.simplified();
  while (!rest.isEmpty() && lines.size() < maxLines) {
    if (lines.size() == maxLines - 1 || metrics.horizontalAdvance(rest) <= width) {
      lines << metrics.elidedText(rest, Qt::ElideRight, width);
      break;
    }
    // The longest run of whole words that fits; a single word too long is cut.
    qsizetype cut = -1;
    for (qsizetype space = rest.indexOf(' '); space >= 0; space = rest.indexOf(' ', space + 1)) {
      if (metrics.horizontalAdvance(rest.left(space)) > width) break;
      cut = space;
    }
    if (cut < 0) {
      lines << metrics.elidedText(rest, Qt::ElideRight, width);
      break;
    }
    lines << rest.left(cut);
    rest = rest.mid(cut + 1);
  }
  return lines;
}

// How many lines `text` takes when wrapped at spaces into lines of `width`; a word
// wider than a line counts as not fitting at all.
int LinesNeeded(const QString& text, const QFontMetrics& metrics, int width) {
  int lines = 0;
  QString line;
  for (const QString& word : text.simplified().split(' ', Qt::SkipEmptyParts)) {
    if (metrics.horizontalAdvance(word) > width) return std::numeric_limits<int>::max();
    const QString longer = line.isEmpty() ? word : line + ' ' + word;
    if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
      ++lines;
      line = word;
    } else {
      line = longer;
    }
  }
  return line.isEmpty() ? lines : lines + 1;
}

}  // namespace

int ListHeader::WidthToShow(const QString& text, int width) const {
  const QFontMetrics metrics = fontMetrics();
  int textWidth = std::max(width - 2 * kTextMargin, 1);
  const int whole = metrics.horizontalAdvance(text.simplified());
  while (textWidth < whole && LinesNeeded(text, metrics, textWidth) > maxLines_) textWidth += 2;
  // Advances are rounded to whole pixels; the slack keeps a word that just fits from
  // being elided when it is drawn.
  return std::max(width, textWidth + 2 * kTextMargin + kRoundingSlack);
}

bool ListHeader::ShowsWhole(const QString& text, int width) const {
  return LinesNeeded(text, fontMetrics(), width - 2 * kTextMargin - kRoundingSlack) <= maxLines_;
}

ListHeader::ListHeader(int maxLines, QWidget* parent) : QHeaderView(Qt::Horizontal, parent), maxLines_(maxLines) {
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QSize ListHeader::sizeHint() const {
  QSize size = QHeaderView::sizeHint();
  const int textHeight = maxLines_ * fontMetrics().lineSpacing() + 6;
  size.setHeight(std::max(size.height(), textHeight));
  return size;
}

void ListHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  if (!rect.isValid()) return;
  // The section's frame and background as the style draws them, without a label.
  QStyleOptionHeader option;
  initStyleOption(&option);
  option.rect = rect;
  option.section = logicalIndex;
  option.text.clear();
  option.position = QStyleOptionHeader::Middle;
  painter->save();
  style()->drawControl(QStyle::CE_Header, &option, painter, this);
  painter->restore();

  const QAbstractItemModel* headerModel = model();
  if (headerModel == nullptr) return;
  const QString text = headerModel->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
  const QVariant alignmentData = headerModel->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole);
  const Qt::Alignment horizontal =
      (alignmentData.isValid() ? Qt::Alignment::fromInt(alignmentData.toInt()) : defaultAlignment()) &
      Qt::AlignHorizontal_Mask;

  const QRect textRect = rect.adjusted(kTextMargin, 2, -kTextMargin, -2);
  const QFontMetrics metrics = fontMetrics();
  const QStringList lines = WrapLines(text, metrics, textRect.width(), maxLines_);
  const int blockHeight = static_cast<int>(lines.size()) * metrics.lineSpacing();
  int top = textRect.top() + (textRect.height() - blockHeight) / 2;
  painter->save();
  painter->setClipRect(rect);
  painter->setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  for (const QString& line : lines) {
    painter->drawText(QRect(textRect.left(), top, textRect.width(), metrics.lineSpacing()),
                      static_cast<int>(horizontal | Qt::AlignVCenter), line);
    top += metrics.lineSpacing();
  }
  painter->restore();
}

}  // namespace kestrava
