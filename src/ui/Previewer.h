#pragma once
// TPreviewer: the preview window of one conversion task. Shows the encoded pictures of the task as
// they come (at most ten a second, the engine's throttle), captioned with the file's name and the
// picture's time ("clip.mov - hh:mm:ss.mmm", "N/A" without one). A normal window of its owner (the
// run window), never kept above the program's other windows, so a question of the run window is
// always in front of it; on its first picture it takes the picture's size and a place beside its
// owner, not over it (PlaceBeside). Dragging anywhere in it moves it.
//
// It serves both kinds of run: the engine's preview interface (IPreviewer, BGR bitmaps) and
// pictures that arrive as images (worker processes). Closing the window marks it Closed: the next
// PreviewFrame returns false, which tells the engine to stop previewing, and OnClosed runs.
//
// Threading: user-interface thread only.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "FFmpegHooks.h"

namespace tessera {

class TPreviewer : public QWidget, public IPreviewer {
  Q_OBJECT

 public:
  explicit TPreviewer(QWidget* Owner = nullptr, QString FileName = {});

  bool PreviewFrame(const TBitmap24& Bitmap, int FrameNumber, int64_t Pts) override;
  bool PreviewImage(const QImage& Image, int FrameNumber, int64_t Pts);

  bool Closed() const { return FClosed; }
  const QImage& Picture() const { return FPicture; }
  int FrameNumber() const { return FFrameNumber; }
  int64_t Pts() const { return FPts; }

  // Runs once when the user closes the window.
  std::function<void()> OnClosed;

  // The packed BGR bitmap as an image (copied).
  static QImage ToImage(const TBitmap24& Bitmap);
  // Where a window of Size goes beside Owner (frame rectangle) on Screen: right of it, else left,
  // else below, else above; when none fits, the screen corner farthest from the owner's centre.
  static QPoint PlaceBeside(const QRect& Owner, const QSize& Size, const QRect& Screen);

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;

 private:
  bool FClosed = false;
  bool FShown = false;
  QImage FPicture;
  int FFrameNumber = 0;
  int64_t FPts = 0;
  QPoint FDragOffset;
  QString FFileName;
};

}  // namespace tessera
