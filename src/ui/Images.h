#pragma once
// The program's artwork: the nine 24-pixel toolbar and preview images (SVG, crisp at any scale) and
// the application icon. Replaces the image-list holder window: windows ask for an icon by index.
#include <QIcon>

namespace tessera {

enum TImageIndex : int {
  iiPlay = 0,
  iiPause,
  iiStop,
  iiAdd,
  iiDelete,
  iiClear,
  iiMoveUp,
  iiMoveDown,
  iiStartConvert,
  iiImageCount
};

class TImages {
 public:
  static QIcon Icon(int Index);  // a null icon for an index out of range
  static QIcon AppIcon();
};

}  // namespace tessera
