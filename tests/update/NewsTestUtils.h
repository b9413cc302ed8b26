#pragma once
// A portable installation in a temporary folder: the executable "tessera" with "PortableEdition.ini"
// beside it, so the news folder (and the settings) live in the folder and nothing touches the
// user's files.
#include <cstdlib>
#include <fstream>
#include <string>

#include "TempFolder.h"
#include "XmlSerializer.h"
#include "ztNewsEntry.h"
#include "ztNewsFiles.h"
#include "ztUtils.h"

namespace tessera::testing_news {

class TPortableInstall {
 public:
  TPortableInstall() {
    std::ofstream(Dir / "PortableEdition.ini") << "";
    std::ofstream(Dir / "tessera") << "";
    TztUtils::SetExeFileNameForTesting(Dir / "tessera");
    for (const char* Var : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(Var);
  }
  ~TPortableInstall() { TztUtils::SetExeFileNameForTesting({}); }
  std::filesystem::path NewsFolder() const { return Dir / "News"; }
  fixtures::TTempFolder Dir;
};

constexpr const char* Site = "https://tessera-converter.example/";
inline const int Today = DayNumberFromDate(2026, 12, 17);

// An entry that this program may show today unless a test changes it.
inline TztNewsEntry ShowableEntry(int ID) {
  TztNewsEntry E(Today);
  E.ID = ID;
  E.StartDate = Today - 2;
  E.EndDate = Today + 2;
  E.Title = "Title " + std::to_string(ID);
  E.Content = "Content";
  E.URLTitle = "More";
  E.URL = std::string(Site) + "news.html";
  E.RelatedProducts = "other";
  return E;
}

// Stores an entry as the worker would have: its file and its section with the dates.
inline void StoreEntry(TztNewsEntry E, int Number) {
  TXmlSerializer::SaveToFile(E, TztNewsUtils::GetEntryFilePath(Number));
  TztLocalNewsIniFile().WriteDates(Number, DayOfDate(E.StartDate), DayOfDate(E.EndDate));
}

inline TztNewsProduct ThisProduct() {
  TztNewsProduct P;
  P.Code = "tessera";
  P.SiteURL = std::string(Site) + "index.html";
  P.MajorVer = 2;
  P.MinorVer = 6;
  return P;
}

}  // namespace tessera::testing_news
