#include "ztSepLine.h"

namespace tessera {

TztSepLine::TztSepLine(Qt::Orientation Orientation, QWidget* Parent) : QFrame(Parent) {
  setFrameShape(Orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
  setFrameShadow(QFrame::Sunken);
}

}  // namespace tessera
