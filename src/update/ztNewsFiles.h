#pragma once
// Where the news centre keeps its files, and the two ini documents it reads:
//  - the local news state "News.ini" in the news folder (section "General": "LatestRemoteNewsID" and
//    the usage record; one section per stored item, named by its number, with "StartDate" and
//    "EndDate" as day numbers), next to one entry file "<number>.xml" per stored item;
//  - the downloaded news index (section "General": "LatestNewsID", "LatestNewsURL"), read as it
//    came, without byte-order mark handling.
//
// News folder: "News" next to the executable in the portable edition, else "News" in the product's
// folder of the per-user application-data folder; created whenever it is asked for.
//
// Threading: any thread (every access goes to the file; ini writes are serialised).
// Failures: look-ups give their defaults; writes report false.
#include <filesystem>
#include <string>
#include <string_view>

#include "ztIniFiles.h"

namespace tessera {

class TztNewsUtils {
 public:
  static std::filesystem::path GetNewsFolder();
  static std::filesystem::path GetNewsIniPath();  // news folder + "News.ini"
  static std::filesystem::path GetEntryFilePath(int Number);  // news folder + number + ".xml"
  static std::filesystem::path GetEntryFilePath(const std::string& Number);
  // This program's product code: the executable's file name without folder and extension.
  static std::string GetProductCode();
};

class TztLocalNewsIniFile : public TIniFile {
 public:
  TztLocalNewsIniFile() : TIniFile(TztNewsUtils::GetNewsIniPath()) {}
  explicit TztLocalNewsIniFile(std::filesystem::path FileName) : TIniFile(std::move(FileName)) {}

  int LatestRemoteNewsID() const { return ReadInteger("General", "LatestRemoteNewsID", -1); }
  bool SetLatestRemoteNewsID(int ID) { return WriteInteger("General", "LatestRemoteNewsID", ID); }
  int StartDate(const std::string& Section) const;  // the null date when unset
  int EndDate(const std::string& Section) const;
  bool WriteDates(int Number, int StartDate, int EndDate);
  // Erases the item's section and deletes its entry file in EntryFolder.
  void RemoveItem(int Number, const std::filesystem::path& EntryFolder);
};

class TztRemoteNewsIniFile : public TMemIniFile {
 public:
  explicit TztRemoteNewsIniFile(std::string_view Text) : TMemIniFile(Text) {}
  int LatestNewsID() const { return ReadInteger("General", "LatestNewsID", -1); }
  std::string LatestNewsURL() const { return ReadString("General", "LatestNewsURL", ""); }
};

}  // namespace tessera
