#include "ztLinkLabel.h"

#include <QEnterEvent>
#include <QMouseEvent>

namespace tessera {

TztLinkLabel::TztLinkLabel(const QString& Text, QWidget* Parent) : QLabel(Text, Parent) {
  setTextFormat(Qt::PlainText);
  UpdateLook();
}

void TztLinkLabel::SetUnderlined(bool Underlined) {
  QFont Font = font();
  Font.setUnderline(Underlined);
  setFont(Font);
}

void TztLinkLabel::enterEvent(QEnterEvent* Event) {
  FHot = isEnabled();
  UpdateLook();
  QLabel::enterEvent(Event);
}

void TztLinkLabel::leaveEvent(QEvent* Event) {
  FHot = false;
  UpdateLook();
  QLabel::leaveEvent(Event);
}

void TztLinkLabel::mouseReleaseEvent(QMouseEvent* Event) {
  QLabel::mouseReleaseEvent(Event);
  if (isEnabled() && Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) emit Clicked();
}

void TztLinkLabel::changeEvent(QEvent* Event) {
  QLabel::changeEvent(Event);
  if (Event->type() == QEvent::EnabledChange) {
    if (!isEnabled()) FHot = false;
    UpdateLook();
  }
}

void TztLinkLabel::UpdateLook() {
  setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // The palette's link colour (light or dark desktop); red while the mouse is over it.
  QPalette Palette = palette();
  Palette.setColor(QPalette::Active, QPalette::WindowText, Qt::red);
  Palette.setColor(QPalette::Inactive, QPalette::WindowText, Qt::red);
  setPalette(Palette);
  setForegroundRole(FHot ? QPalette::WindowText : QPalette::Link);
}

}  // namespace tessera
