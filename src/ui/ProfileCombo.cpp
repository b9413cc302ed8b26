#include "ProfileCombo.h"

#include <QComboBox>
#include <algorithm>
#include <vector>

#include "Profile.h"
#include "ProfileGroups.h"
#include "ztUIUtils.h"

namespace tessera {

void FillProfileCombo(QComboBox* Combo, const TProfileList& Profiles, const std::string& DisplayName, bool Grouped) {
  TSignalSuspension Suspended(Combo, "currentIndexChanged");
  Combo->clear();
  struct TItem {
    int Group;
    QString Name;
    TProfile* Profile;
  };
  std::vector<TItem> Items;
  for (int I = 0; I < Profiles.Count(); ++I)
    Items.push_back({Grouped ? int(GroupOfProfile(*Profiles.Items(I))) : 0,
                     QString::fromStdString(Profiles.Items(I)->DisplayName()), Profiles.Items(I)});
  std::stable_sort(Items.begin(), Items.end(), [](const TItem& A, const TItem& B) {
    return A.Group != B.Group ? A.Group < B.Group : A.Name.compare(B.Name, Qt::CaseInsensitive) < 0;
  });
  for (size_t I = 0; I < Items.size(); ++I) {
    if (I > 0 && Items[I].Group != Items[I - 1].Group) Combo->insertSeparator(Combo->count());
    Combo->addItem(Items[I].Name, QVariant::fromValue<quintptr>(quintptr(Items[I].Profile)));
  }
  if (Combo->count() == 0) return;
  int Index = DisplayName.empty() ? -1 : Combo->findText(QString::fromStdString(DisplayName), Qt::MatchFixedString);
  Combo->setCurrentIndex(Index >= 0 ? Index : 0);
  Combo->setMaxVisibleItems(std::max(1, Combo->count()));
}

TProfile* ProfileOfItem(const QComboBox* Combo, int Index) {
  if (Index < 0 || Index >= Combo->count()) return nullptr;
  return reinterpret_cast<TProfile*>(Combo->itemData(Index).value<quintptr>());
}

}  // namespace tessera
