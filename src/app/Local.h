#pragma once
// Per-language product texts and links: "Local.ini" in the current language's folder
// (Language/<language>/, falling back to Language/English/). Nothing is cached: every getter reads the
// file, so an edited file or a language change applies at once.
//
// TLocal registers itself with the multi-language engine as a settings listener and follows the
// language chosen there. Getters may run on any thread (the news worker reads the links); the
// language change runs on the user-interface thread.
#include <filesystem>
#include <mutex>
#include <string>

#include "ztMultiLang.h"

namespace tessera {

class TLocal final : public IztLanguageListener {
 public:
  static TLocal& Instance();
  TLocal(const TLocal&) = delete;
  TLocal& operator=(const TLocal&) = delete;

  std::string GetCompanyName() const;
  std::string GetProductName() const;
  std::string GetLatestVerInfoFileURL() const;
  // A non-empty "NewsInfoURL" of section "General" in "Links.ini" next to the executable wins.
  std::string GetNewsInfoURL() const;
  std::string GetProductWebsiteURL() const;
  std::string GetSupportEmail() const;

  // The help folder (one HTML file per topic). Built-in language: language folder + "<exe>.help";
  // otherwise language folder + "<exe>-<language folder>.help", falling back to the English one.
  std::filesystem::path GetHelpFile() const;

  std::filesystem::path GetLanguageFolder() const;  // the current language's folder
  std::filesystem::path GetFileName() const;        // its Local.ini

  void LanguageChanged() override;

  // Built-in defaults (settings of the build).
  static std::string DefaultLatestVerInfoFileURL();
  static std::string DefaultProductWebsiteURL();
  static std::string DefaultSupportEmail();

 private:
  TLocal();
  ~TLocal();
  static std::filesystem::path ComputeLanguageFolder();
  std::string Read(const char* Section, const char* Key, const std::string& Default) const;

  mutable std::mutex FLock;
  std::filesystem::path FLanguageFolder;  // guarded by FLock
};

}  // namespace tessera
