#pragma once
// The player's display surface on a Qt widget (the preview panel). The player draws on its play thread
// into a back image; Present hands a copy to the widget and asks it to repaint on the window thread.
// The widget shows the last presented image (black before the first and after Clear), so resizing and
// exposing repaint without the player; a resize is passed on to the player (OnResize) so that it fits
// the picture into the new size.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <mutex>

#include "DisplaySurface.h"

namespace tessera {

class TQtDisplaySurface : public QObject, public IDisplaySurface {
  Q_OBJECT

 public:
  // Paints on Widget (through an event filter) while the surface exists.
  explicit TQtDisplaySurface(QWidget* Widget);
  ~TQtDisplaySurface() override;

  void ClientSize(int& Width, int& Height) override;
  bool SetVideoMode(int Width, int Height) override;
  void AreaSize(int& Width, int& Height) override;
  void FillRect(const TDisplayRect& Rect, uint32_t Rgb) override;
  void ShowPicture(const uint8_t* Pixels, int Stride, int Width, int Height, const TDisplayRect& Rect) override;
  void Present() override;

  // Window thread: forget the shown image (the widget turns black).
  void Clear();
  // The image the widget shows now (window thread).
  QImage Shown();
  // Window thread, after the widget's size changed.
  std::function<void(int Width, int Height)> OnResize;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QPointer<QWidget> FWidget;
  std::mutex FLock;
  int FClientWidth = 0, FClientHeight = 0;
  QImage FBack, FFront;
};

}  // namespace tessera
