#pragma once
// The program's answers to the news centre: a paid product that does not keep promotions about
// itself, the addresses of its link settings, the automatic update check rule on its settings, and
// whether windows may pop up (asked through a function the window layer supplies, so this stays
// free of window code).
//
// Threading: every question may be asked on the news worker thread; the settings and link files are
// read without a cache.
#include <functional>
#include <string>

#include "ztNewsManager.h"

namespace tessera {

class TMOXNewsListener : public TztNewsListener {
 public:
  // HasModal: whether a modal window, common dialog or message box is open. Null: never.
  explicit TMOXNewsListener(std::function<bool()> HasModal = nullptr, std::function<int()> Today = nullptr);

  bool IsFreeProduct() override { return false; }
  bool CanShowNews() override;
  bool KeepsRelatedPromotions() override { return false; }
  std::string GetNewsIndexURL() override;
  std::string GetLatestVersionInfoURL() override;
  std::string GetSiteURL() override;
  bool ShouldCheckForUpdates() override;
  void SetNextUpdateCheckDate(int DayNumber) override;

 private:
  std::function<bool()> FHasModal;
  std::function<int()> FToday;
};

}  // namespace tessera
