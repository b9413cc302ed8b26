#pragma once
// TZtPanel: a panel with a plain or gradient background and an optional border. The main window's
// preview area is one (black, no border); the player draws into it.
#include <QColor>
#include <QFrame>

namespace tessera {

class TZtPanel : public QFrame {
  Q_OBJECT

 public:
  enum TBorder { bsNone, bsSingle, bsSunken };

  explicit TZtPanel(QWidget* Parent = nullptr);
  void SetColor(const QColor& Color);
  QColor Color() const { return FColor; }
  // Gradient from the colour to GradientEnd (top to bottom); an invalid end colour means none.
  void SetGradientEnd(const QColor& Color);
  void SetBorder(TBorder Border);

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  QColor FColor;
  QColor FGradientEnd;
};

}  // namespace tessera
