#include "Images.h"

static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace tessera {
namespace {

void EnsureResources() {
  static bool Done = false;
  if (!Done) {
    InitIconResources();
    Done = true;
  }
}

}  // namespace

QIcon TImages::Icon(int Index) {
  static const char* const Files[iiImageCount] = {"play",   "pause",  "stop",     "add",  "delete",
                                                  "clear",  "moveup", "movedown", "start"};
  if (Index < 0 || Index >= iiImageCount) return {};
  EnsureResources();
  return QIcon(QString(":/icons/%1.svg").arg(Files[Index]));
}

QIcon TImages::AppIcon() {
  EnsureResources();
  return QIcon(":/icons/tessera.svg");
}

}  // namespace tessera
