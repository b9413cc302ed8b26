#pragma once
// TztSepLine: an etched line (a sunken frame line in the palette's colours), horizontal by default.
#include <QFrame>

namespace tessera {

class TztSepLine : public QFrame {
  Q_OBJECT

 public:
  explicit TztSepLine(Qt::Orientation Orientation = Qt::Horizontal, QWidget* Parent = nullptr);
};

}  // namespace tessera
