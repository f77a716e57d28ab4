#pragma once
// The rows of an event log window as a Qt item model: four columns whose texts it reads
// from the window's event list as the view asks, so that a list of tens of thousands of
// rows is never copied. The log window tells it of every change of the list. UI thread
// only.

#include <QAbstractTableModel>

namespace kestrava {

class LogRowList;

class LogListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // `rows` must outlive the model.
  LogListModel(const LogRowList& rows, QObject* parent);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The list has changed already; these bring the views up to date.
  void RowInserted(int position);
  void RowRemoved(int position);
  void CellChanged(int position, int column);
  void ColumnChanged(int first, int last, int column);
  void AllRowsRemoved();

 private:
  const LogRowList& rows_;
  int count_ = 0;  // the rows the views know of
};

}  // namespace kestrava
