#include "ztRSStore.h"

#include "ztMultiLang.h"

namespace tessera {

namespace {

constexpr TRSEntry kGetSoftUpdatesInfoFailure{
    "GetSoftUpdatesInfoFailure",
    "Failed to get the latest version information of the software from the web site. Maybe you still "
    "haven't been connected to the Internet, or the relevant web server is temporarily inaccessible."};
constexpr TRSEntry kNoNewSoftVersion{"NoNewSoftVersion", "The version you are using is already the latest one."};
constexpr TRSEntry kDatePopupClear{"DatePopupClear", "Clear"};
constexpr TRSEntry kDatePopupNow{"DatePopupNow", "Now"};
constexpr TRSEntry kDatePopupOK{"DatePopupOK", "OK"};
constexpr TRSEntry kDatePopupToday{"DatePopupToday", "Today"};
constexpr TRSEntry kDateError{"DateError", "Invalid date"};

std::string Get(const TRSEntry& Entry) { return TztMultiLang::Instance().GetLibString(Entry.Key, Entry.Default); }

}  // namespace

TztRSStore& TztRSStore::Instance() {
  static TztRSStore Store;
  return Store;
}

std::string TztRSStore::GetSoftUpdatesInfoFailure() { return Get(kGetSoftUpdatesInfoFailure); }
std::string TztRSStore::NoNewSoftVersion() { return Get(kNoNewSoftVersion); }
std::string TztRSStore::DatePopupClear() { return Get(kDatePopupClear); }
std::string TztRSStore::DatePopupNow() { return Get(kDatePopupNow); }
std::string TztRSStore::DatePopupOK() { return Get(kDatePopupOK); }
std::string TztRSStore::DatePopupToday() { return Get(kDatePopupToday); }
std::string TztRSStore::DateError() { return Get(kDateError); }

const std::vector<TRSEntry>& TztRSStore::Entries() {
  static const std::vector<TRSEntry> All = {kGetSoftUpdatesInfoFailure, kNoNewSoftVersion, kDatePopupClear,
                                            kDatePopupNow, kDatePopupOK, kDatePopupToday, kDateError};
  return All;
}

}  // namespace tessera
