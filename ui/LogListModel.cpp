/*
 * Serves the rows of a LogRowList to Qt views without keeping any cell text. data() reads the list
 * at each request, while count_ holds the number of rows the views have been told of. The list is
 * changed first and the matching notification called afterwards, so the two counts may differ for
 * a moment.
 */
#include "ui/LogListModel.h"

#include "app/StringTable.h"
#include "eventlog/LogRowList.h"

namespace kestrava {

namespace {

constexpr int kIntervalColumn = 1;
const StringId kHeadings[LogRowList::kColumns] = {IDS_LOG_COLUMN_TIME, IDS_LOG_COLUMN_INTERVAL, IDS_LOG_COLUMN_MODULES,
                                                  IDS_LOG_COLUMN_EVENT};

Qt::Alignment AlignmentOf(int column) {
  return (column == kIntervalColumn ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

}  // namespace

LogListModel::LogListModel(const LogRowList& rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows), count_(rows.Count()) {}

int LogListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

int LogListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : LogRowList::kColumns; }

QVariant LogListModel::data(const QModelIndex& index, int role) const {
  // The bound is the list's own count, not count_: after a removal the list is already shorter
  // while a view may still ask for the old last row. With 5 rows cut to 4, row 4 gives an empty
  // value until RowRemoved() has run.
  if (!index.isValid() || index.row() >= rows_.Count()) return QVariant();
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    return QString::fromStdString(rows_.Cell(index.row(), index.column()));
  }
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(AlignmentOf(index.column()));
  return QVariant();
}

QVariant LogListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= LogRowList::kColumns) return QVariant();
  if (role == Qt::DisplayRole) return QString::fromStdString(Text(kHeadings[section]));
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(AlignmentOf(section));
  return QVariant();
}

void LogListModel::RowInserted(int position) {
  // The count has to change between the begin and end calls, as views may read rowCount() while
  // handling either signal.
  beginInsertRows(QModelIndex(), position, position);
  ++count_;
  endInsertRows();
}

void LogListModel::RowRemoved(int position) {
  beginRemoveRows(QModelIndex(), position, position);
  --count_;
  endRemoveRows();
}

void LogListModel::CellChanged(int position, int column) {
  const QModelIndex cell = index(position, column);
  emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::ToolTipRole});
}

void LogListModel::ColumnChanged(int first, int last, int column) {
  emit dataChanged(index(first, column), index(last, column), {Qt::DisplayRole, Qt::ToolTipRole});
}

void LogListModel::AllRowsRemoved() {
  beginResetModel();
  count_ = 0;
  endResetModel();
}

}  // namespace kestrava
