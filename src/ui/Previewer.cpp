#include "Previewer.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace tessera {

TPreviewer::TPreviewer(QWidget* Owner) : QWidget(Owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                                                            Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  setObjectName("Previewer");
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage TPreviewer::ToImage(const TBitmap24& Bitmap) {
  QImage Image(Bitmap.ScanLine(0), Bitmap.Width(), Bitmap.Height(), Bitmap.Stride(), QImage::Format_BGR888);
  return Image.copy();
}

bool TPreviewer::PreviewFrame(const TBitmap24& Bitmap, int FrameNumber, int64_t Pts) {
  if (FClosed || Bitmap.Width() <= 0 || Bitmap.Height() <= 0) return !FClosed;
  return PreviewImage(ToImage(Bitmap), FrameNumber, Pts);
}

bool TPreviewer::PreviewImage(const QImage& Image, int FrameNumber, int64_t Pts) {
  if (FClosed) return false;
  FPicture = Image;
  FFrameNumber = FrameNumber;
  FPts = Pts;
  if (!FShown) {
    FShown = true;
    setFixedSize(Image.deviceIndependentSize().toSize());
    if (QScreen* Screen = QGuiApplication::primaryScreen()) move(Screen->availableGeometry().center() - rect().center());
    show();
  }
  setWindowTitle(QString::fromStdString(PreviewTimeText(Pts)));
  update();
  return true;
}

void TPreviewer::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  if (FPicture.isNull())
    Painter.fillRect(rect(), Qt::black);
  else
    Painter.drawImage(0, 0, FPicture);
}

void TPreviewer::closeEvent(QCloseEvent* Event) {
  Event->accept();
  if (FClosed) return;
  FClosed = true;
  if (OnClosed) OnClosed();
}

// The whole window is a handle: a press anywhere starts a move.
void TPreviewer::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton) FDragOffset = Event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TPreviewer::mouseMoveEvent(QMouseEvent* Event) {
  if (Event->buttons() & Qt::LeftButton) move(Event->globalPosition().toPoint() - FDragOffset);
}

}  // namespace tessera
