#pragma once
// Which of the main window's commands are available, from the job list's row count and the selected
// row (-1: none). Recomputed after every change of the list or the selection.
namespace tessera {

struct TMainActionStates {
  bool FileStart = false;       // at least one row (and a run window to open)
  bool EditClear = false;       // at least one row
  bool EditDelete = false;      // a row is selected
  bool FileProperties = false;  // a row is selected
  bool PreviewPlay = false;     // a row is selected
  bool EditMoveUp = false;      // the selected row is not the first
  bool EditMoveDown = false;    // a row is selected and it is not the last
  bool PropertiesIsDefault = false;  // pop-up default item: Properties with a selection, else Add
};

TMainActionStates ComputeMainActionStates(int RowCount, int SelectedIndex, bool CanStartConvert);

}  // namespace tessera
