#pragma once
// The program's dialogs made in one place: the open dialog for source files (multiple selection,
// files and paths must exist, resizable, the source-file filter list).
#include <memory>

#include "ztDialogs.h"

namespace tessera {

class TMOXDialogFactory {
 public:
  static std::unique_ptr<TztOpenDialog> CreateOpenDialog(QWidget* Owner);
};

}  // namespace tessera
