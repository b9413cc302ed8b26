#pragma once
// Which of the main window's commands are available, from the job list's row count and the selected
// rows. Recomputed after every change of the list or the selection.
#include <vector>

namespace tessera {

struct TMainActionStates {
  bool FileStart = false;       // at least one row (and a run window to open)
  bool EditClear = false;       // at least one row
  bool EditDelete = false;      // at least one row is selected
  bool FileProperties = false;  // exactly one row is selected
  bool PreviewPlay = false;     // exactly one row is selected
  bool EditMoveUp = false;      // rows are selected and the first of them is not the first row
  bool EditMoveDown = false;    // rows are selected and the last of them is not the last row
  bool PropertiesIsDefault = false;  // pop-up default item: Properties with one row selected, else Add
};

// One selected row (-1: none).
TMainActionStates ComputeMainActionStates(int RowCount, int SelectedIndex, bool CanStartConvert);
// Any number of selected rows, in ascending order.
TMainActionStates ComputeMainActionStates(int RowCount, const std::vector<int>& Selected, bool CanStartConvert);

// The row order after moving the selected rows (ascending) one place up (Delta -1) or down (+1): each
// selected row swaps with its unselected neighbour, so a block moves as one. Returns the new indices
// of the selected rows; Order (the jobs' old indices by new position) is rearranged in place.
std::vector<int> MoveRows(std::vector<int>& Order, const std::vector<int>& Selected, int Delta);

}  // namespace tessera
