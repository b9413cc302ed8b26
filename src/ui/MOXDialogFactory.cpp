#include "MOXDialogFactory.h"

#include "MediaFileTypes.h"

namespace tessera {

std::unique_ptr<TztOpenDialog> TMOXDialogFactory::CreateOpenDialog(QWidget* Owner) {
  return TDialogFactory::CreateOpenDialog(
      Owner, ofHideReadOnly | ofAllowMultiSelect | ofPathMustExist | ofFileMustExist | ofEnableSizing,
      QString::fromStdString(TMediaFileTypes::FilterText()), QString());
}

}  // namespace tessera
