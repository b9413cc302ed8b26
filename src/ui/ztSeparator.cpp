#include "ztSeparator.h"

#include <QLinearGradient>
#include <QPainter>

namespace tessera {

TztSeparator::TztSeparator(Qt::Orientation Orientation, QWidget* Parent) : QWidget(Parent), FOrientation(Orientation) {
  if (Orientation == Qt::Vertical) {
    setFixedWidth(2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  } else {
    setFixedHeight(2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
}

void TztSeparator::SetGradient(bool Value) {
  FGradient = Value;
  update();
}

QSize TztSeparator::sizeHint() const { return FOrientation == Qt::Vertical ? QSize(2, 100) : QSize(100, 2); }

void TztSeparator::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  const QColor Edge = palette().color(QPalette::Window);
  const QColor Middle = palette().color(QPalette::Mid);
  if (!FGradient) {
    Painter.fillRect(rect(), Middle);
    return;
  }
  QLinearGradient Gradient(0, 0, FOrientation == Qt::Vertical ? 0 : width(), FOrientation == Qt::Vertical ? height() : 0);
  Gradient.setColorAt(0, Edge);
  Gradient.setColorAt(0.5, Middle);
  Gradient.setColorAt(1, Edge);
  Painter.fillRect(rect(), Gradient);
}

}  // namespace tessera
