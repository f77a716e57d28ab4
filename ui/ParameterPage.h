#pragma once
// One page of a parameter sheet: its group boxes in two columns, and in them the
// labels, edits, check boxes, radio pairs and unit texts of the catalogue's controls
// for the page, laid out with Qt layouts so that every text shows whole at any font
// size. Each control follows its CMarkedControl through a MarkedControlLink. The
// system window's page also carries the two password buttons, which the sheet
// connects. The catalogue must outlive the page. UI thread only.

#include <QWidget>
#include <map>

class QGridLayout;
class QPushButton;

namespace kestrava {

class ParameterCatalogue;
struct PageRow;
struct SlotDefinition;

class ParameterPage : public QWidget {
  Q_OBJECT

 public:
  ParameterPage(const ParameterCatalogue& catalogue, int pageId, QWidget* parent = nullptr);

  int PageId() const { return pageId_; }
  // The widget of the control with dialog id `controlId` (an edit, check box, radio
  // button or password button), or null.
  QWidget* control(int controlId) const;
  // The password buttons "Изменить" (1196) and "Очистить" (1202); null on other pages.
  QPushButton* passwordButton(int controlId) const;

 private:
  void AddRow(QGridLayout* grid, int row, const PageRow& layoutRow);
  // The slot of this page that shows control `controlId`.
  const SlotDefinition* SlotOf(int controlId) const;
  // The edit of `controlId`, linked to its control.
  QWidget* MakeEdit(int controlId);
  QWidget* MakeButton(int controlId, bool radio, const QString& text);

  const ParameterCatalogue& catalogue_;
  int pageId_;
  std::map<int, QWidget*> controls_;
};

}  // namespace kestrava
