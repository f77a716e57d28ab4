/*
 * Builds the whole dialog in its constructor from string table texts and the program icon; closing
 * is left to QDialog.
 */
#include "ui/AboutBox.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/StringTable.h"
#include "ui/ProgramIcon.h"

namespace kestrava {

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromStdString(Text(IDS_APP_TITLE)));
  setWindowIcon(ProgramIcon());
  setObjectName(QStringLiteral("aboutBox"));

  auto* icon = new QLabel(this);
  icon->setPixmap(ProgramIcon().pixmap(48, 48));
  icon->setAlignment(Qt::AlignTop);

  auto* texts = new QVBoxLayout;
  // One label per string, top to bottom in the order of this list.
  for (StringId id : {IDS_ABOUT_VERSION, IDS_ABOUT_PURPOSE, IDS_ABOUT_YEAR}) {
    texts->addWidget(new QLabel(QString::fromStdString(Text(id)), this));
  }

  auto* ok = new QPushButton(QString::fromStdString(Text(IDS_ABOUT_OK)), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* grid = new QGridLayout(this);
  grid->setHorizontalSpacing(16);
  grid->addWidget(icon, 0, 0);
  grid->addLayout(texts, 0, 1);
  grid->addWidget(ok, 0, 2, Qt::AlignTop);
  // Ties the dialog to the layout's size hint, so it fits its texts whatever their length and the
  // user cannot resize it.
  grid->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace kestrava
