#include "QtDisplaySurface.h"

#include <QEvent>
#include <QMetaObject>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

namespace tessera {

TQtDisplaySurface::TQtDisplaySurface(QWidget* Widget) : FWidget(Widget) {
  FClientWidth = Widget->width();
  FClientHeight = Widget->height();
  Widget->installEventFilter(this);
}

TQtDisplaySurface::~TQtDisplaySurface() {
  if (FWidget) {
    FWidget->removeEventFilter(this);
    FWidget->update();
  }
}

void TQtDisplaySurface::ClientSize(int& Width, int& Height) {
  std::lock_guard Lock(FLock);
  Width = FClientWidth;
  Height = FClientHeight;
}

bool TQtDisplaySurface::SetVideoMode(int Width, int Height) {
  if (Width <= 0 || Height <= 0) return false;
  QImage Image(Width, Height, QImage::Format_RGB32);
  if (Image.isNull()) return false;
  Image.fill(Qt::black);
  std::lock_guard Lock(FLock);
  FBack = std::move(Image);
  return true;
}

void TQtDisplaySurface::AreaSize(int& Width, int& Height) {
  std::lock_guard Lock(FLock);
  Width = FBack.width();
  Height = FBack.height();
}

void TQtDisplaySurface::FillRect(const TDisplayRect& Rect, uint32_t Rgb) {
  std::lock_guard Lock(FLock);
  const int X0 = std::max(Rect.Left, 0), Y0 = std::max(Rect.Top, 0);
  const int X1 = std::min(Rect.Left + Rect.Width, FBack.width());
  const int Y1 = std::min(Rect.Top + Rect.Height, FBack.height());
  const uint32_t Pixel = 0xff000000u | Rgb;
  for (int Y = Y0; Y < Y1; ++Y) {
    auto* Row = reinterpret_cast<uint32_t*>(FBack.scanLine(Y));
    std::fill(Row + X0, Row + std::max(X0, X1), Pixel);
  }
}

void TQtDisplaySurface::ShowPicture(const uint8_t* Pixels, int Stride, int Width, int Height,
                                    const TDisplayRect& Rect) {
  const QImage Picture(Pixels, Width, Height, Stride, QImage::Format_RGB32);
  std::lock_guard Lock(FLock);
  if (FBack.isNull()) return;
  FBack.fill(Qt::black);
  QPainter Painter(&FBack);
  Painter.setRenderHint(QPainter::SmoothPixmapTransform);
  Painter.drawImage(QRect(Rect.Left, Rect.Top, Rect.Width, Rect.Height), Picture);
}

void TQtDisplaySurface::Present() {
  {
    std::lock_guard Lock(FLock);
    FFront = FBack.copy();
  }
  QPointer<QWidget> Widget = FWidget;
  QMetaObject::invokeMethod(
      this, [Widget] { if (Widget) Widget->update(); }, Qt::QueuedConnection);
}

void TQtDisplaySurface::Clear() {
  {
    std::lock_guard Lock(FLock);
    FFront = QImage();
  }
  if (FWidget) FWidget->update();
}

QImage TQtDisplaySurface::Shown() {
  std::lock_guard Lock(FLock);
  return FFront;
}

bool TQtDisplaySurface::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != FWidget) return false;
  if (Event->type() == QEvent::Paint) {
    QPainter Painter(FWidget);
    Painter.fillRect(FWidget->rect(), Qt::black);
    const QImage Image = Shown();
    if (!Image.isNull()) {
      Painter.setRenderHint(QPainter::SmoothPixmapTransform);
      Painter.drawImage(QRect(QPoint(0, 0), Image.size().scaled(FWidget->size(), Qt::KeepAspectRatio)), Image);
    }
    return true;
  }
  if (Event->type() == QEvent::Resize) {
    const QSize Size = static_cast<QResizeEvent*>(Event)->size();
    {
      std::lock_guard Lock(FLock);
      FClientWidth = Size.width();
      FClientHeight = Size.height();
    }
    if (OnResize) OnResize(Size.width(), Size.height());
  }
  return false;
}

}  // namespace tessera
