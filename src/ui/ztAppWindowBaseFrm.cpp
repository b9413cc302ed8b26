#include "ztAppWindowBaseFrm.h"

namespace tessera {

TztAppWindowBaseForm::TztAppWindowBaseForm(QWidget* Owner) : TztBaseForm(nullptr) {
  // A parentless Qt::Window gets its own task-bar entry and stays independent of other windows.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  if (Owner) connect(Owner, &QObject::destroyed, this, &QObject::deleteLater);
}

}  // namespace tessera
