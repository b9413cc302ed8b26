#pragma once
// TztAppWindowBaseForm: a base window with a task-bar button of its own and no owner window (the
// news window, the new-version prompt). Use it like TztBaseForm; the Owner given only ties the
// window's lifetime to it (the window is deleted when the owner is), it does not keep it above.
#include "ztBaseFrm.h"

namespace tessera {

class TztAppWindowBaseForm : public TztBaseForm {
  Q_OBJECT

 public:
  explicit TztAppWindowBaseForm(QWidget* Owner = nullptr);
  bool IsAppWindow() const override { return true; }
};

}  // namespace tessera
