#include "ztPanel.h"

#include <QLinearGradient>
#include <QPainter>

namespace tessera {

TZtPanel::TZtPanel(QWidget* Parent) : QFrame(Parent) {
  FColor = palette().color(QPalette::Window);
  SetBorder(bsNone);
}

void TZtPanel::SetColor(const QColor& Color) {
  FColor = Color;
  update();
}

void TZtPanel::SetGradientEnd(const QColor& Color) {
  FGradientEnd = Color;
  update();
}

void TZtPanel::SetBorder(TBorder Border) {
  switch (Border) {
    case bsNone: setFrameStyle(QFrame::NoFrame); break;
    case bsSingle: setFrameStyle(QFrame::Box | QFrame::Plain); break;
    case bsSunken: setFrameStyle(QFrame::StyledPanel | QFrame::Sunken); break;
  }
}

void TZtPanel::paintEvent(QPaintEvent* Event) {
  {
    QPainter Painter(this);
    const QRect Area = contentsRect();
    if (FGradientEnd.isValid()) {
      QLinearGradient Gradient(Area.topLeft(), Area.bottomLeft());
      Gradient.setColorAt(0, FColor);
      Gradient.setColorAt(1, FGradientEnd);
      Painter.fillRect(Area, Gradient);
    } else {
      Painter.fillRect(Area, FColor);
    }
  }
  QFrame::paintEvent(Event);
}

}  // namespace tessera
