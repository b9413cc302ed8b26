#include "ztVersionInfo.h"

#include "ztBuildConfig.h"
#include "ztUtils.h"

namespace tessera {

namespace fs = std::filesystem;

namespace {

bool SameFile(const fs::path& A, const fs::path& B) {
  std::error_code Ec;
  bool Same = fs::equivalent(A, B, Ec);
  return !Ec && Same;
}

}  // namespace

TztVersionInfo::TztVersionInfo(const fs::path& FileName) {
  const fs::path Exe = TztUtils::GetExeFileName();
  std::error_code Ec;
  FFileName = (!FileName.empty() && fs::exists(FileName, Ec)) ? FileName : Exe;
  if (!SameFile(FFileName, Exe) && FFileName != Exe) return;  // not ours: no version information

  FHasVersionInfo = true;
  FFileVersion = {TESSERA_VERSION_MAJOR, TESSERA_VERSION_MINOR, TESSERA_VERSION_RELEASE, TESSERA_BUILD_NUMBER};
  FProductVersion = FFileVersion;
  const std::string Numbers = std::to_string(FFileVersion.Major) + "." + std::to_string(FFileVersion.Minor) + "." +
                              std::to_string(FFileVersion.Release) + "." + std::to_string(FFileVersion.Build);
  FTexts = {
      {"CompanyName", TESSERA_COMPANY_NAME},
      {"FileDescription", TESSERA_PRODUCT_NAME},
      {"FileVersion", Numbers},
      {"InternalName", FFileName.stem().string()},
      {"OriginalFilename", FFileName.filename().string()},
      {"ProductName", TESSERA_PRODUCT_NAME},
      {"ProductVersion", Numbers},
  };
}

std::string TztVersionInfo::GetText(const std::string& Name) const {
  for (const auto& [Key, Value] : FTexts)
    if (TStrUtils::SameText(Key, Name)) return Value;
  return "";
}

std::string TztVersionInfo::FormatVersion() const {
  return TztUtils::FormatVersion(FFileVersion.Major, FFileVersion.Minor, FFileVersion.Release, FFileVersion.Build);
}

std::string TztVersionInfo::GetProductName(const fs::path& FileName) { return TztVersionInfo(FileName).ProductName(); }

int TztVersionInfo::GetBuildNumber(const fs::path& FileName) { return TztVersionInfo(FileName).FileVersion().Build; }

}  // namespace tessera
