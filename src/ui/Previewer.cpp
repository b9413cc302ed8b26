#include "Previewer.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace tessera {

TPreviewer::TPreviewer(QWidget* Owner, QString FileName)
    : QWidget(Owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      FFileName(std::move(FileName)) {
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
    QWidget* Owner = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen* Screen = Owner && Owner->screen() ? Owner->screen() : QGuiApplication::primaryScreen();
    if (Screen && Owner && Owner->isVisible())
      move(PlaceBeside(Owner->frameGeometry(), frameSize(), Screen->availableGeometry()));
    else if (Screen)
      move(Screen->availableGeometry().center() - rect().center());
    show();
  }
  const QString Time = QString::fromStdString(PreviewTimeText(Pts));
  setWindowTitle(FFileName.isEmpty() ? Time : FFileName + " - " + Time);
  update();
  return true;
}

QPoint TPreviewer::PlaceBeside(const QRect& Owner, const QSize& Size, const QRect& Screen) {
  constexpr int Gap = 8;
  const QPoint Candidates[] = {
      {Owner.right() + 1 + Gap, Owner.top()},
      {Owner.left() - Gap - Size.width(), Owner.top()},
      {Owner.left(), Owner.bottom() + 1 + Gap},
      {Owner.left(), Owner.top() - Gap - Size.height()},
  };
  for (const QPoint& At : Candidates) {
    // Kept on the screen along the edge it sits on.
    QRect Rect(At, Size);
    if (Rect.left() < Screen.left() || Rect.right() > Screen.right()) {
      if (At == Candidates[2] || At == Candidates[3]) Rect.moveLeft(std::clamp(Rect.left(), Screen.left(), Screen.right() - Size.width() + 1));
    }
    if (Rect.top() < Screen.top() || Rect.bottom() > Screen.bottom()) {
      if (At == Candidates[0] || At == Candidates[1]) Rect.moveTop(std::clamp(Rect.top(), Screen.top(), Screen.bottom() - Size.height() + 1));
    }
    if (Screen.contains(Rect) && !Rect.intersects(Owner)) return Rect.topLeft();
  }
  const QPoint Corners[] = {Screen.topLeft(), {Screen.right() - Size.width() + 1, Screen.top()},
                            {Screen.left(), Screen.bottom() - Size.height() + 1},
                            {Screen.right() - Size.width() + 1, Screen.bottom() - Size.height() + 1}};
  QPoint Best = Corners[0];
  int BestDistance = -1;
  for (const QPoint& C : Corners) {
    const QPoint Centre = QRect(C, Size).center() - Owner.center();
    const int Distance = Centre.manhattanLength();
    if (Distance > BestDistance) {
      BestDistance = Distance;
      Best = C;
    }
  }
  return Best;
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
