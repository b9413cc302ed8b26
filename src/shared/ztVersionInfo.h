#pragma once
// Version facts of an executable. Linux executables carry no version resource: the running
// program's version, build number and texts are compiled in from the build (ztBuildConfig.h.in);
// any other file reports no version information. Read once at construction; safe on any thread.
#include <filesystem>
#include <map>
#include <string>

namespace tessera {

struct TztVersionNumbers {
  int Major = 0, Minor = 0, Release = 0, Build = 0;
};

class TztVersionInfo {
 public:
  // The file given when not empty and existing, else the running executable.
  explicit TztVersionInfo(const std::filesystem::path& FileName = {});

  const std::filesystem::path& FileName() const { return FFileName; }
  bool HasVersionInfo() const { return FHasVersionInfo; }
  const TztVersionNumbers& FileVersion() const { return FFileVersion; }
  const TztVersionNumbers& ProductVersion() const { return FProductVersion; }
  // One of the ten standard texts ("CompanyName", "FileDescription", "FileVersion", "InternalName",
  // "LegalCopyright", "LegalTrademarks", "OriginalFilename", "ProductName", "ProductVersion",
  // "Comments"); empty when missing.
  std::string GetText(const std::string& Name) const;
  std::string CompanyName() const { return GetText("CompanyName"); }
  std::string ProductName() const { return GetText("ProductName"); }

  // The file version as users see it: "1.0 (Build 0)", "2.0.03 (Build 7)".
  std::string FormatVersion() const;

  static std::string GetProductName(const std::filesystem::path& FileName = {});
  static int GetBuildNumber(const std::filesystem::path& FileName = {});

 private:
  std::filesystem::path FFileName;
  bool FHasVersionInfo = false;
  TztVersionNumbers FFileVersion, FProductVersion;
  std::map<std::string, std::string> FTexts;
};

}  // namespace tessera
