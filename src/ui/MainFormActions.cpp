#include "MainFormActions.h"

#include <algorithm>
#include <utility>

namespace tessera {

TMainActionStates ComputeMainActionStates(int RowCount, int SelectedIndex, bool CanStartConvert) {
  std::vector<int> Selected;
  if (SelectedIndex >= 0 && SelectedIndex < RowCount) Selected.push_back(SelectedIndex);
  return ComputeMainActionStates(RowCount, Selected, CanStartConvert);
}

TMainActionStates ComputeMainActionStates(int RowCount, const std::vector<int>& Selected, bool CanStartConvert) {
  TMainActionStates S;
  const bool Any = !Selected.empty() && Selected.front() >= 0 && Selected.back() < RowCount;
  const bool One = Any && Selected.size() == 1;
  S.FileStart = RowCount > 0 && CanStartConvert;
  S.EditClear = RowCount > 0;
  S.EditDelete = Any;
  S.FileProperties = S.PreviewPlay = S.PropertiesIsDefault = One;
  S.EditMoveUp = Any && Selected.front() > 0;
  S.EditMoveDown = Any && Selected.back() < RowCount - 1;
  return S;
}

std::vector<int> MoveRows(std::vector<int>& Order, const std::vector<int>& Selected, int Delta) {
  std::vector<int> Moved = Selected;
  const int Count = int(Order.size());
  if (Selected.empty() || (Delta < 0 && Selected.front() <= 0) || (Delta > 0 && Selected.back() >= Count - 1))
    return Moved;
  if (Delta < 0) {
    for (int& Index : Moved) {
      std::swap(Order[size_t(Index)], Order[size_t(Index - 1)]);
      --Index;
    }
  } else {
    for (auto It = Moved.rbegin(); It != Moved.rend(); ++It) {
      std::swap(Order[size_t(*It)], Order[size_t(*It + 1)]);
      ++*It;
    }
  }
  return Moved;
}

}  // namespace tessera
