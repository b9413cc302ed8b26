#pragma once
// TztSeparator: a thin separator, a flat colour or (Gradient on) a gradient from the window colour
// through the palette's mid tone and back; Vertical for a separator between side-by-side areas.
// Colours follow the palette, so it fits light and dark desktops.
#include <QWidget>

namespace tessera {

class TztSeparator : public QWidget {
  Q_OBJECT

 public:
  explicit TztSeparator(Qt::Orientation Orientation = Qt::Vertical, QWidget* Parent = nullptr);
  void SetGradient(bool Value);
  bool Gradient() const { return FGradient; }
  Qt::Orientation Orientation() const { return FOrientation; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  Qt::Orientation FOrientation;
  bool FGradient = true;
};

}  // namespace tessera
