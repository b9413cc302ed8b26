#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "LoopbackServer.h"
#include "NewsTestUtils.h"
#include "ztInternet.h"
#include "ztNewsManager.h"

using namespace tessera;
using namespace tessera::testing_news;
using tessera::fixtures::LoopbackServer;
namespace fs = std::filesystem;

namespace {

TEST(NewsEntry, Applicability) {
  struct Case {
    const char* What;
    std::function<void(TztNewsEntry&, TztNewsProduct&)> Change;
    bool Applicable;
  } Cases[] = {
      {"as made", [](TztNewsEntry&, TztNewsProduct&) {}, true},
      {"link outside the site folder", [](TztNewsEntry& E, TztNewsProduct&) { E.URL = "https://other.example/news.html"; }, false},
      {"link folder differs in case only", [](TztNewsEntry& E, TztNewsProduct&) { E.URL = "HTTPS://Tessera-Converter.example/n.html"; }, true},
      {"site folder not checked for free products", [](TztNewsEntry& E, TztNewsProduct& P) { E.URL = "https://o.example/x"; P.IsFree = true; }, true},
      {"excludes paid products", [](TztNewsEntry& E, TztNewsProduct&) { E.ExcludeAllTollProducts = true; }, false},
      {"excludes free products only", [](TztNewsEntry& E, TztNewsProduct&) { E.ExcludeAllFreeProducts = true; }, true},
      {"promotion of this product", [](TztNewsEntry& E, TztNewsProduct&) { E.NewsKind = nkSalesPromotion; E.RelatedProducts = "a,tessera"; }, false},
      {"promotion of any product", [](TztNewsEntry& E, TztNewsProduct&) { E.NewsKind = nkSalesPromotion; E.RelatedProducts = ""; }, false},
      {"promotion of another product", [](TztNewsEntry& E, TztNewsProduct&) { E.NewsKind = nkSalesPromotion; E.RelatedProducts = "other"; }, true},
      {"code ending another code matches", [](TztNewsEntry& E, TztNewsProduct&) { E.NewsKind = nkSalesPromotion; E.RelatedProducts = "mytessera"; }, false},
      {"ExcludeProducts names this program", [](TztNewsEntry& E, TztNewsProduct&) { E.ExcludeProducts = "a1,TESSERAx"; }, false},
      {"ExcludeProducts names others", [](TztNewsEntry& E, TztNewsProduct&) { E.ExcludeProducts = "tessera,tesser,x"; }, true},
      {"MaxAppVer 2.5 at 2.6", [](TztNewsEntry& E, TztNewsProduct&) { E.MaxAppVer = "2.5"; }, false},
      {"MaxAppVer 2.5 at 3.0", [](TztNewsEntry& E, TztNewsProduct& P) { E.MaxAppVer = "2.5"; P.MajorVer = 3; P.MinorVer = 0; }, false},
      {"MaxAppVer 2.5 at 2.5", [](TztNewsEntry& E, TztNewsProduct& P) { E.MaxAppVer = "2.5"; P.MinorVer = 5; }, true},
      {"MaxAppVer 2.5 at 2.1", [](TztNewsEntry& E, TztNewsProduct& P) { E.MaxAppVer = "2.5"; P.MinorVer = 1; }, true},
      {"MaxAppVer 2 has no limit", [](TztNewsEntry& E, TztNewsProduct& P) { E.MaxAppVer = "2"; P.MajorVer = 9; }, true},
      {"MaxAppVer 2.x reads minor 0", [](TztNewsEntry& E, TztNewsProduct&) { E.MaxAppVer = "2.x"; }, false},
      {"MaxAppVer without version info", [](TztNewsEntry& E, TztNewsProduct& P) { E.MaxAppVer = "1.0"; P.HasVersionInfo = false; }, true},
      {"starts today", [](TztNewsEntry& E, TztNewsProduct&) { E.StartDate = Today + 0.75; }, true},
      {"ends today", [](TztNewsEntry& E, TztNewsProduct&) { E.EndDate = Today + 0.25; }, true},
      {"starts tomorrow", [](TztNewsEntry& E, TztNewsProduct&) { E.StartDate = Today + 1; }, false},
      {"ended yesterday", [](TztNewsEntry& E, TztNewsProduct&) { E.EndDate = Today - 1; }, false},
      {"no end date", [](TztNewsEntry& E, TztNewsProduct&) { E.EndDate = NullDate; }, false},
      {"end date not a number", [](TztNewsEntry& E, TztNewsProduct&) { E.EndDate = std::nan(""); }, false},
  };
  for (const Case& C : Cases) {
    TztNewsEntry E = ShowableEntry(1);
    TztNewsProduct P = ThisProduct();
    C.Change(E, P);
    EXPECT_EQ(E.IsApplicable(P, Today), C.Applicable) << C.What;
  }
}

TEST(NewsEntry, NewEntryDefaults) {
  TztNewsEntry E(DayNumberFromDate(2026, 12, 17));
  EXPECT_EQ(E.ID, 2026121701);
  EXPECT_EQ(E.PublishDate, DayNumberFromDate(2026, 12, 17));
  EXPECT_TRUE(TDBUtils::IsNullDate(E.StartDate));
  EXPECT_TRUE(TDBUtils::IsNullDate(E.EndDate));
  EXPECT_EQ(E.NewsKind, nkGeneralNews);
}

TEST(NewsEntry, LoadEntryKeepsWhatWasReadBeforeAFault) {
  fixtures::TTempFolder Dir;
  auto Load = [&](const std::string& Bytes) {
    std::ofstream(Dir / "e.xml", std::ios::binary) << Bytes;
    TztNewsEntry E(Today);
    TztNewsEntryMapper::LoadEntry(E, Dir / "e.xml");
    return E;
  };
  TztNewsEntry Full = Load(
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TztNewsEntry NewsKind=\"2\" ExcludeAllTollProducts=\"0\" "
      "ID=\"2026121503\" StartDate=\"46371.5\" EndDate=\"46380\" Title=\"Gr&#252;&#223;e\" Content=\"a&#13;&#10;b\" "
      "URL=\"https://tessera-converter.example/x\" MaxAppVer=\"2.5\"></TztNewsEntry>");
  EXPECT_EQ(Full.NewsKind, nkSalesPromotion);
  EXPECT_EQ(Full.ID, 2026121503);
  EXPECT_EQ(DayOfDate(Full.StartDate), 46371);
  EXPECT_EQ(Full.Title, "Grüße");
  EXPECT_EQ(Full.Content, "a\r\nb");
  EXPECT_EQ(Full.MaxAppVer, "2.5");

  // A value that does not convert stops the reading: ID came before, the dates did not.
  TztNewsEntry Partial = Load("<TztNewsEntry ID=\"17\" StartDate=\"soon\" EndDate=\"46380\" Title=\"T\"/>");
  EXPECT_EQ(Partial.ID, 17);
  EXPECT_TRUE(TDBUtils::IsNullDate(Partial.StartDate));
  EXPECT_EQ(Partial.Title, "");

  for (const std::string& Broken : {std::string("<TztNewsEntry ID=\"5\" StartDate=\"46371\""),  // not well-formed
                                    std::string("<TztNewsEntry ID=\"5\" Title=\"f\xfcr\" StartDate=\"46371\"/>"),
                                    std::string("")}) {
    TztNewsEntry E = Load(Broken);
    EXPECT_TRUE(TDBUtils::IsNullDate(E.StartDate)) << Broken;
    EXPECT_EQ(E.ID, 2026121701) << Broken;
  }
  TztNewsEntry Missing(Today);
  EXPECT_THROW(TztNewsEntryMapper::LoadEntry(Missing, Dir / "none.xml"), EFileOpenError);
}

TEST(NewsFiles, FolderOfThePortableEdition) {
  TPortableInstall Install;
  EXPECT_EQ(TztNewsUtils::GetNewsFolder(), Install.NewsFolder() / "");
  EXPECT_TRUE(fs::is_directory(Install.NewsFolder()));
  EXPECT_EQ(TztNewsUtils::GetNewsIniPath(), Install.NewsFolder() / "News.ini");
  EXPECT_EQ(TztNewsUtils::GetEntryFilePath(2026121701), Install.NewsFolder() / "2026121701.xml");
  EXPECT_EQ(TztNewsUtils::GetProductCode(), "tessera");
}

// The stored items in "News.ini" order; which one is shown today, and what stays.
TEST(NewsToShow, PicksTheFirstShowableItemAndTidiesOnTheWay) {
  TPortableInstall Install;
  TztNewsEntry Expired = ShowableEntry(1);
  Expired.EndDate = Today - 1;
  TztNewsEntry Later = ShowableEntry(2);
  Later.StartDate = Today + 1;
  TztNewsEntry Excluded = ShowableEntry(3);
  Excluded.ExcludeAllTollProducts = true;
  TztNewsEntry Undated = ShowableEntry(4);
  Undated.StartDate = NullDate;
  TztNewsEntry Renumbered = ShowableEntry(99);  // its ID differs from the number it is stored under
  StoreEntry(Expired, 1);
  StoreEntry(Later, 2);
  StoreEntry(Excluded, 3);
  StoreEntry(Undated, 4);
  TztLocalNewsIniFile().WriteDates(5, Today, Today);  // section without its entry file
  StoreEntry(Renumbered, 6);
  StoreEntry(ShowableEntry(7), 7);

  IztNewsEntry First = TztInlineNewsManager::GetNewsToShow(ThisProduct(), Today);
  ASSERT_TRUE(First);
  EXPECT_EQ(First->GetTitle(), "Title 99");
  TztLocalNewsIniFile Local;
  EXPECT_FALSE(Local.SectionExists("1"));
  EXPECT_FALSE(fs::exists(Install.NewsFolder() / "1.xml"));
  EXPECT_TRUE(Local.SectionExists("2"));
  EXPECT_FALSE(Local.SectionExists("3"));
  EXPECT_FALSE(fs::exists(Install.NewsFolder() / "3.xml"));
  EXPECT_TRUE(Local.SectionExists("4"));
  EXPECT_FALSE(Local.SectionExists("5"));

  // Shown items leave storage under the number they were stored under; the next start shows the
  // one after.
  First->Remove();
  EXPECT_FALSE(Local.SectionExists("6"));
  EXPECT_FALSE(fs::exists(Install.NewsFolder() / "6.xml"));
  IztNewsEntry Second = TztInlineNewsManager::GetNewsToShow(ThisProduct(), Today);
  ASSERT_TRUE(Second);
  EXPECT_EQ(Second->GetID(), 7);
  Second->Remove();
  EXPECT_FALSE(TztInlineNewsManager::GetNewsToShow(ThisProduct(), Today));
  // The item starting tomorrow comes up tomorrow.
  IztNewsEntry Tomorrow = TztInlineNewsManager::GetNewsToShow(ThisProduct(), Today + 1);
  ASSERT_TRUE(Tomorrow);
  EXPECT_EQ(Tomorrow->GetID(), 2);
}

class FetchNewest : public ::testing::Test {
 protected:
  void SetUp() override {
    TInternetTimeouts T;
    T.ConnectMs = 2000;
    T.TotalMs = 2000;
    TInternetUtils::SetTimeouts(T);
    TztNewsEntry E = ShowableEntry(2026121501);
    EntryXml = TXmlSerializer::SaveToString(E);
    Server.On("/entry.xml", [this](int Fd, LoopbackServer&) { LoopbackServer::Send(Fd, LoopbackServer::Response("200 OK", EntryXml)); });
  }
  void ServeIndex(const std::string& Text) {
    Server.On("/index.ini", [Text](int Fd, LoopbackServer&) { LoopbackServer::Send(Fd, LoopbackServer::Response("200 OK", Text)); });
  }
  std::string Index(int ID, const std::string& EntryPath = "/entry.xml") {
    return "[General]\r\nLatestNewsID=" + std::to_string(ID) + "\r\nLatestNewsURL=" + Server.URL(EntryPath) + "\r\n";
  }
  void Fetch() { TztCheckNewsThread::FetchNewestItem(Server.URL("/index.ini"), Today, NotCancelled); }

  TPortableInstall Install;
  LoopbackServer Server;
  std::string EntryXml;
  std::atomic<bool> NotCancelled{false};
};

TEST_F(FetchNewest, StoresANewItemOnce) {
  ServeIndex(Index(2026121501));
  Fetch();
  TztLocalNewsIniFile Local;
  EXPECT_EQ(Local.LatestRemoteNewsID(), 2026121501);
  EXPECT_EQ(Local.StartDate("2026121501"), Today - 2);
  EXPECT_EQ(Local.EndDate("2026121501"), Today + 2);
  EXPECT_TRUE(fs::exists(Install.NewsFolder() / "2026121501.xml"));
  Fetch();  // the same number again: nothing is downloaded
  EXPECT_EQ(Server.RequestCount("/entry.xml"), 1);
}

TEST_F(FetchNewest, IndexesThatFetchNothing) {
  for (const std::string& Text : {std::string("\xEF\xBB\xBF[General]\r\nLatestNewsID=5\r\nLatestNewsURL=") + Server.URL("/entry.xml"),
                                  Index(0), Index(-3), std::string("LatestNewsID=5"), std::string("garbage \x01\x02"),
                                  std::string("[General]\nLatestNewsID=5\nLatestNewsURL=") + Server.URL("/entry.xml") + "?\xe9"}) {
    ServeIndex(Text);
    Fetch();
  }
  EXPECT_EQ(Server.RequestCount("/entry.xml"), 0);
  EXPECT_EQ(TztLocalNewsIniFile().LatestRemoteNewsID(), -1);
}

TEST_F(FetchNewest, OlderOrKnownNumbersAndExistingFiles) {
  TztLocalNewsIniFile Local;
  Local.SetLatestRemoteNewsID(10);
  ServeIndex(Index(9));
  Fetch();
  EXPECT_EQ(Server.RequestCount("/entry.xml"), 0);
  // A file already there counts as fetched.
  std::ofstream(Install.NewsFolder() / "11.xml") << "";
  ServeIndex(Index(11));
  Fetch();
  EXPECT_EQ(Server.RequestCount("/entry.xml"), 0);
  EXPECT_EQ(Local.LatestRemoteNewsID(), 11);
  EXPECT_FALSE(Local.SectionExists("11"));
}

TEST_F(FetchNewest, FailedEntryDownloadIsTriedAgainNextTime) {
  for (const char* Path : {"/missing.xml", "/to-ftp"}) {
    Server.On("/to-ftp", [](int Fd, LoopbackServer&) {
      LoopbackServer::Send(Fd, LoopbackServer::Response("302 Found", "", "Location: ftp://127.0.0.1/e.xml\r\n"));
    });
    ServeIndex(Index(12, Path));
    EXPECT_THROW(Fetch(), EGetURLException) << Path;
    EXPECT_EQ(TztLocalNewsIniFile().LatestRemoteNewsID(), -1) << Path;
    EXPECT_FALSE(fs::exists(Install.NewsFolder() / "12.xml")) << Path;
  }
  ServeIndex(Index(12));
  Fetch();
  EXPECT_EQ(TztLocalNewsIniFile().LatestRemoteNewsID(), 12);
}

TEST_F(FetchNewest, UnreadableEntryIsStoredWithoutDates) {
  EntryXml = "<html>this is not an entry";
  ServeIndex(Index(13));
  Fetch();
  TztLocalNewsIniFile Local;
  EXPECT_EQ(Local.LatestRemoteNewsID(), 13);
  EXPECT_EQ(Local.StartDate("13"), int(NullDate));
  EXPECT_FALSE(TztInlineNewsManager::GetNewsToShow(ThisProduct(), Today));
  EXPECT_TRUE(Local.SectionExists("13"));  // never shown, kept
}

}  // namespace
