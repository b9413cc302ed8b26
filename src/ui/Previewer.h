#pragma once
// TPreviewer: the preview window of one conversion task. Shows the encoded pictures of the task as
// they come (at most ten a second, the engine's throttle), captioned with the picture's time
// ("hh:mm:ss.mmm", "N/A" without one). A small tool window that stays on top, centred on the screen
// on its first picture with the picture's size; dragging anywhere in it moves it.
//
// It serves both kinds of run: the engine's preview interface (IPreviewer, BGR bitmaps) and
// pictures that arrive as images (worker processes). Closing the window marks it Closed: the next
// PreviewFrame returns false, which tells the engine to stop previewing, and OnClosed runs.
//
// Threading: user-interface thread only.
#include <QImage>
#include <QPoint>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "FFmpegHooks.h"

namespace tessera {

class TPreviewer : public QWidget, public IPreviewer {
  Q_OBJECT

 public:
  explicit TPreviewer(QWidget* Owner = nullptr);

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
};

}  // namespace tessera
