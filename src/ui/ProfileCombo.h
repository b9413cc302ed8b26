#pragma once
// FillProfileCombo: the profile combo box of the main window (and of any window that lists profiles).
// Rebuilds the items from the list with the box's signals held back: every profile's DisplayName
// with the profile attached, sorted without regard to case; then selects DisplayName, or the first
// item when it is empty or not found. The drop-down shows as many rows as there are items.
// Grouped: general formats first, then devices, then audio (TProfileGroup), each group sorted, with a
// separator between groups.
#include <string>

class QComboBox;

namespace tessera {

class TProfile;
class TProfileList;

void FillProfileCombo(QComboBox* Combo, const TProfileList& Profiles, const std::string& DisplayName,
                      bool Grouped = false);
// The profile attached to an item (nullptr for -1 or an item without one).
TProfile* ProfileOfItem(const QComboBox* Combo, int Index);

}  // namespace tessera
