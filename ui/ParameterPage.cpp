/*
 * Turns the layout table of one page into Qt widgets, all of it in the constructor. The layout
 * gives groups, rows and control ids; SlotOf finds the catalogue's slot for an id, which supplies
 * the label and unit texts. AddRow places each row in its group's grid, calling MakeEdit or
 * MakeButton, which link the widget to its marked control. Every edit and button is also entered
 * in controls_, where the lookups by id find it later.
 */
#include "ui/ParameterPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/StringTable.h"
#include "params/ParameterCatalogue.h"
#include "ui/MarkedControlLink.h"
#include "ui/ParameterPageLayout.h"

namespace kestrava {

namespace {

// Id 0 stands for no text and gives an empty string without a table lookup.
QString Q(StringId id) { return id != 0 ? QString::fromStdString(Text(id)) : QString(); }

// The columns of a group's grid: a label or caption, then two label-edit-unit triples;
// an edit of its own sits in the second triple, so that single edits and the second
// edit of a pair line up.
constexpr int kCaptionColumn = 0;
// Column 0 holds the caption, columns 1 to 3 the first label, edit and unit, and columns 4 to 6
// the second.
constexpr int kSecondLabelColumn = 4;
constexpr int kColumns = 7;

// The widest text an edit usually holds, with room for its frame.
constexpr const char* kEditSample = "00000.0";
constexpr int kEditFrame = 14;

// Edit 1010 of the mains page holds a rate with any text, like the scaled edits.
constexpr int kRatePage = 146;
constexpr int kRateEdit = 1010;

// A text of `slot` (its label, check box label or unit); empty without a slot.
QString SlotText(const SlotDefinition* slot, StringId SlotDefinition::*field) { return slot != nullptr ? Q(slot->*field) : QString(); }

QLabel* MakeLabel(const QString& text, QWidget* parent, Qt::Alignment alignment = Qt::AlignLeft) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(alignment | Qt::AlignVCenter);
  return label;
}

}  // namespace

ParameterPage::ParameterPage(const ParameterCatalogue& catalogue, int pageId, QWidget* parent)
    : QWidget(parent), catalogue_(catalogue), pageId_(pageId) {
  const PageLayout& layout = LayoutOfPage(pageId);
  auto* columns = new QHBoxLayout(this);
  for (const std::vector<PageGroup>* column : {&layout.left, &layout.right}) {
    // A page with an empty side, such as 156, gives its whole width to the other column.
    if (column->empty()) continue;
    auto* groups = new QVBoxLayout;
    for (const PageGroup& group : *column) {
      auto* box = new QGroupBox(Q(group.title), this);
      auto* grid = new QGridLayout(box);
      // Spare width goes to the caption column, which keeps the edits together at the right.
      grid->setColumnStretch(kCaptionColumn, 1);
      for (size_t row = 0; row < group.rows.size(); ++row) AddRow(grid, static_cast<int>(row), group.rows[row]);
      groups->addWidget(box);
    }
    // The stretch keeps the boxes at the top when the two columns differ in height.
    groups->addStretch(1);
    columns->addLayout(groups, 1);
  }
}

QWidget* ParameterPage::control(int controlId) const {
  const auto found = controls_.find(controlId);
  return found != controls_.end() ? found->second : nullptr;
}

// The cast also gives null for an id that belongs to an edit, check box or radio button.
QPushButton* ParameterPage::passwordButton(int controlId) const { return qobject_cast<QPushButton*>(control(controlId)); }

const SlotDefinition* ParameterPage::SlotOf(int controlId) const {
  for (const SlotDefinition& slot : catalogue_.Definition().slotDefinitions) {
    // Control ids repeat between pages (1010 is on 105, 106 and 146), so an id identifies a slot
    // only together with its page. The first match wins.
    if (slot.kind == SlotKind::Empty || slot.page != pageId_) continue;
    if (slot.editId == controlId || slot.buttonId == controlId || slot.button1Id == controlId) return &slot;
  }
  return nullptr;
}

QWidget* ParameterPage::MakeEdit(int controlId) {
  auto* edit = new QLineEdit(this);
  edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QString::fromLatin1(kEditSample)) + kEditFrame);
  const SlotDefinition* slot = SlotOf(controlId);
  // An unscaled value without offset takes digits only, or an empty text. Scaled edits, and edits
  // without a slot, get no validator.
  const bool plainNumber = slot != nullptr && slot->scale == 1 && slot->offset == 0;
  if (plainNumber && !(pageId_ == kRatePage && controlId == kRateEdit))
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  // The link makes itself a child of the edit, which deletes it, so no pointer is kept. An id
  // without a marked control leaves a plain, unlinked edit.
  if (CMarkedControl* marked = catalogue_.Control(pageId_, controlId)) new MarkedControlLink(*marked, edit);
  controls_[controlId] = edit;
  return edit;
}

QWidget* ParameterPage::MakeButton(int controlId, bool radio, const QString& text) {
  QAbstractButton* button = nullptr;
  if (radio) {
    auto* radioButton = new QRadioButton(text, this);
    // By default Qt keeps one radio button checked among those with the same parent, so a pair
    // could not show both off when its state is unknown.
    radioButton->setAutoExclusive(false);  // the pair's binding chooses
    button = radioButton;
  } else {
    auto* box = new QCheckBox(text, this);
    // A click may step the box into the partial state; the link's redraw after the click replaces
    // that with the control's own state.
    box->setTristate(true);
    button = box;
  }
  if (CMarkedControl* marked = catalogue_.Control(pageId_, controlId)) new MarkedControlLink(*marked, button);
  controls_[controlId] = button;
  return button;
}

void ParameterPage::AddRow(QGridLayout* grid, int row, const PageRow& layoutRow) {
  const SlotDefinition* first = SlotOf(layoutRow.first);
  // Edit and Check rows leave `second` at 0, and whatever this finds for them is not used.
  const SlotDefinition* second = SlotOf(layoutRow.second);
  switch (layoutRow.kind) {
    case PageRowKind::Edit:
      // The label spans columns 0 to 4, putting the edit in column 5 and the unit in column 6,
      // under those of a pair's second half.
      grid->addWidget(MakeLabel(SlotText(first, &SlotDefinition::label), this), row,
                      kCaptionColumn, 1, kSecondLabelColumn + 1);
      grid->addWidget(MakeEdit(layoutRow.first), row, kSecondLabelColumn + 1);
      grid->addWidget(MakeLabel(SlotText(first, &SlotDefinition::unit), this), row,
                      kSecondLabelColumn + 2);
      break;
    case PageRowKind::Check:
      grid->addWidget(MakeButton(layoutRow.first, false, SlotText(first, &SlotDefinition::buttonLabel)),
                      row, kCaptionColumn, 1, kColumns);
      break;
    case PageRowKind::Radio: {
      grid->addWidget(MakeLabel(Q(layoutRow.caption), this), row, kCaptionColumn, 1, kSecondLabelColumn + 1);
      auto* pair = new QVBoxLayout;
      // Both texts come from the first button's slot: its label names the first button and its
      // button label the second.
      pair->addWidget(MakeButton(layoutRow.first, true, SlotText(first, &SlotDefinition::label)));
      pair->addWidget(
          MakeButton(layoutRow.second, true, SlotText(first, &SlotDefinition::buttonLabel)));
      grid->addLayout(pair, row, kSecondLabelColumn + 1, 1, 2);
      break;
    }
    case PageRowKind::Pair: {
      grid->addWidget(MakeLabel(Q(layoutRow.caption), this), row, kCaptionColumn);
      int column = kCaptionColumn + 1;
      // The first pass fills columns 1, 2 and 3; adding 3 makes the second fill 4, 5 and 6.
      for (const auto& [id, slot] : {std::pair{layoutRow.first, first}, std::pair{layoutRow.second, second}}) {
        grid->addWidget(MakeLabel(SlotText(slot, &SlotDefinition::label), this, Qt::AlignRight), row, column);
        grid->addWidget(MakeEdit(id), row, column + 1);
        grid->addWidget(MakeLabel(SlotText(slot, &SlotDefinition::unit), this), row, column + 2);
        column += 3;
      }
      break;
    }
    case PageRowKind::Password: {
      grid->addWidget(MakeLabel(Q(layoutRow.caption), this), row, kCaptionColumn, 1, kColumns);
      auto* buttons = new QHBoxLayout;
      buttons->addStretch(1);
      for (const auto& [id, text] : {std::pair{layoutRow.first, IDS_PARAM_PASSWORD_CHANGE},
                                     std::pair{layoutRow.second, IDS_PARAM_PASSWORD_CLEAR}}) {
        auto* button = new QPushButton(Q(text), this);
        button->setAutoDefault(false);
        button->setEnabled(false);  // the window's title update enables it
        // These buttons get no MarkedControlLink; the map entry is how passwordButton finds them.
        controls_[id] = button;
        buttons->addWidget(button);
      }
      // This row kind takes two grid rows, the caption and the buttons below it. It must stay last
      // in its group, or the next row would land on the buttons.
      grid->addLayout(buttons, row + 1, kCaptionColumn, 1, kColumns);
      break;
    }
  }
}

}  // namespace kestrava
