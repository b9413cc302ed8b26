#include "ProfileCombo.h"

#include <QComboBox>
#include <algorithm>
#include <vector>

#include "Profile.h"
#include "ztUIUtils.h"

namespace tessera {

void FillProfileCombo(QComboBox* Combo, const TProfileList& Profiles, const std::string& DisplayName) {
  TSignalSuspension Suspended(Combo, "currentIndexChanged");
  Combo->clear();
  std::vector<std::pair<QString, TProfile*>> Items;
  for (int I = 0; I < Profiles.Count(); ++I)
    Items.emplace_back(QString::fromStdString(Profiles.Items(I)->DisplayName()), Profiles.Items(I));
  std::stable_sort(Items.begin(), Items.end(),
                   [](const auto& A, const auto& B) { return A.first.compare(B.first, Qt::CaseInsensitive) < 0; });
  for (const auto& [Name, Profile] : Items) Combo->addItem(Name, QVariant::fromValue<quintptr>(quintptr(Profile)));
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
