#include "DialogLayout.h"

#include <QGridLayout>
#include <QLabel>
#include <QLayout>

namespace tessera {

QLabel* AddLabeledRow(QGridLayout* Grid, int Row, const char* Name, const QString& Caption, QWidget* Field) {
  auto* Label = new QLabel(Caption, Grid->parentWidget());
  Label->setObjectName(Name);
  Label->setBuddy(Field);
  Grid->addWidget(Label, Row, 0);
  Grid->addWidget(Field, Row, 1);
  return Label;
}

void FixDialogSize(QDialog* Dialog, int DesignWidth, int DesignHeight) {
  if (Dialog->layout()) {
    Dialog->layout()->invalidate();
    Dialog->layout()->activate();
  }
  const QSize Hint = Dialog->sizeHint();
  const QSize Least(qMax(DesignWidth, Hint.width()), qMax(DesignHeight, Hint.height()));
  // The layout lets it grow (longer texts, a larger screen); it never gets smaller than designed.
  Dialog->setMinimumSize(Least);
  Dialog->resize(Least);
}

}  // namespace tessera
