#include "ztNewsFiles.h"

#include <system_error>

#include "ztUtils.h"
#include "ztVersionInfo.h"

namespace tessera {

namespace fs = std::filesystem;

fs::path TztNewsUtils::GetNewsFolder() {
  fs::path Folder;
  std::string AppData = TztUtils::IsPortableEdition() ? std::string() : TFileUtils::GetAppDataFolder();
  if (AppData.empty()) Folder = TztUtils::GetExeFolder() / "News";
  else Folder = fs::path(AppData) / TztVersionInfo::GetProductName() / "News";
  std::error_code Ec;
  fs::create_directories(Folder, Ec);
  return Folder / "";
}

fs::path TztNewsUtils::GetNewsIniPath() { return GetNewsFolder() / "News.ini"; }

fs::path TztNewsUtils::GetEntryFilePath(int Number) { return GetEntryFilePath(std::to_string(Number)); }

fs::path TztNewsUtils::GetEntryFilePath(const std::string& Number) { return GetNewsFolder() / (Number + ".xml"); }

std::string TztNewsUtils::GetProductCode() { return TztUtils::GetExeFileName().stem().string(); }

int TztLocalNewsIniFile::StartDate(const std::string& Section) const {
  return ReadInteger(Section, "StartDate", static_cast<int>(NullDate));
}

int TztLocalNewsIniFile::EndDate(const std::string& Section) const {
  return ReadInteger(Section, "EndDate", static_cast<int>(NullDate));
}

bool TztLocalNewsIniFile::WriteDates(int Number, int StartDate, int EndDate) {
  const std::string Section = std::to_string(Number);
  return WriteInteger(Section, "StartDate", StartDate) && WriteInteger(Section, "EndDate", EndDate);
}

void TztLocalNewsIniFile::RemoveItem(int Number, const fs::path& EntryFolder) {
  EraseSection(std::to_string(Number));
  std::error_code Ec;
  fs::remove(EntryFolder / (std::to_string(Number) + ".xml"), Ec);
}

}  // namespace tessera
