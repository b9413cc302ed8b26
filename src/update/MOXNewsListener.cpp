#include "MOXNewsListener.h"

#include "Local.h"
#include "Options.h"
#include "ztUtils.h"

namespace tessera {

TMOXNewsListener::TMOXNewsListener(std::function<bool()> HasModal, std::function<int()> Today)
    : FHasModal(std::move(HasModal)), FToday(std::move(Today)) {}

bool TMOXNewsListener::CanShowNews() { return !FHasModal || !FHasModal(); }

std::string TMOXNewsListener::GetNewsIndexURL() { return TLocal::Instance().GetNewsInfoURL(); }

std::string TMOXNewsListener::GetLatestVersionInfoURL() { return TLocal::Instance().GetLatestVerInfoFileURL(); }

// The product's web page, a setting of the build; only its folder is compared with the links of
// news items.
std::string TMOXNewsListener::GetSiteURL() { return TLocal::DefaultProductWebsiteURL(); }

bool TMOXNewsListener::ShouldCheckForUpdates() {
  const TOptions& Options = TOptions::Instance();
  return TCheckForSoftUpdates::IsAutomaticCheckDue(Options.CheckForUpdatesAtStartup(), Options.CheckForUpdatesNextDate(),
                                                   FToday ? FToday() : TodayDayNumber());
}

void TMOXNewsListener::SetNextUpdateCheckDate(int DayNumber) { TOptions::Instance().SetCheckForUpdatesNextDate(DayNumber); }

}  // namespace tessera
