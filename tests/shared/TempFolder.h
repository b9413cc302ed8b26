#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at scope end.
#include <stdlib.h>

#include <filesystem>
#include <string>

class TempFolder {
 public:
  TempFolder() {
    std::string Templ = (std::filesystem::temp_directory_path() / "tessera-shared-XXXXXX").string();
    if (!mkdtemp(Templ.data())) throw std::runtime_error("mkdtemp failed");
    FPath = Templ;
  }
  ~TempFolder() {
    std::error_code Ec;
    std::filesystem::remove_all(FPath, Ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::filesystem::path operator/(const std::filesystem::path& P) const { return FPath / P; }

 private:
  std::filesystem::path FPath;
};
