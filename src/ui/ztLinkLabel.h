#pragma once
// TztLinkLabel: a text label that acts as a link. Blue; red while the pointer is over it; a hand
// cursor; Clicked when the mouse button is released over it. A disabled link is drawn grey, shows no
// hand and never fires (used for addresses the program will not open).
//
// Threading: user-interface thread only.
#include <QLabel>

namespace tessera {

class TztLinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TztLinkLabel(const QString& Text, QWidget* Parent = nullptr);
  // Underline the text always (the news window's link) or never (the prompt's links).
  void SetUnderlined(bool Underlined);
  bool IsHot() const { return FHot; }

 signals:
  void Clicked();

 protected:
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  void UpdateLook();
  bool FHot = false;
};

}  // namespace tessera
