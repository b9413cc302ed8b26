#include "MainFormActions.h"

namespace tessera {

TMainActionStates ComputeMainActionStates(int RowCount, int SelectedIndex, bool CanStartConvert) {
  TMainActionStates S;
  const bool Selected = SelectedIndex >= 0 && SelectedIndex < RowCount;
  S.FileStart = RowCount > 0 && CanStartConvert;
  S.EditClear = RowCount > 0;
  S.EditDelete = S.FileProperties = S.PreviewPlay = S.PropertiesIsDefault = Selected;
  S.EditMoveUp = Selected && SelectedIndex > 0;
  S.EditMoveDown = Selected && SelectedIndex < RowCount - 1;
  return S;
}

}  // namespace tessera
