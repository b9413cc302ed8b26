#include "Options.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "AppInfo.h"
#include "ztIniFiles.h"
#include "ztUtils.h"

namespace tessera {

namespace fs = std::filesystem;

namespace {

const char* const kGeneral = "General";

TIniFile Settings() { return TIniFile(TAppInfo::GetOptionsFile()); }

bool ReadBool(const char* Key, bool Default) { return Settings().ReadBool(kGeneral, Key, Default); }
bool WriteBool(const char* Key, bool Value) { return Settings().WriteBool(kGeneral, Key, Value); }

// Creates the folder with its parents; true when it exists afterwards.
bool EnsureFolder(const fs::path& Folder) {
  if (Folder.empty() || !Folder.is_absolute()) return false;
  std::error_code Ec;
  fs::create_directories(Folder, Ec);
  return fs::is_directory(Folder, Ec);
}

std::string WithSeparator(const std::string& Folder) {
  return Folder.empty() || Folder.back() == '/' ? Folder : Folder + '/';
}

}  // namespace

TOptions& TOptions::Instance() {
  static TOptions Options;
  return Options;
}

bool TOptions::CheckForUpdatesAtStartup() const { return ReadBool("CheckForUpdatesAtStartup", true); }
bool TOptions::SetCheckForUpdatesAtStartup(bool Value) { return WriteBool("CheckForUpdatesAtStartup", Value); }

int TOptions::CheckForUpdatesNextDate() const {
  return Settings().ReadInteger(kGeneral, "CheckForUpdatesNextDate", static_cast<int>(NullDate));
}
bool TOptions::SetCheckForUpdatesNextDate(int DayNumber) {
  return Settings().WriteInteger(kGeneral, "CheckForUpdatesNextDate", DayNumber);
}

int TOptions::DestFileExistAction() const { return Settings().ReadInteger(kGeneral, "DestFileExistAction", deaRename); }
bool TOptions::SetDestFileExistAction(int ListIndex) {
  return Settings().WriteInteger(kGeneral, "DestFileExistAction", ListIndex & 0x7F);
}
int TOptions::DestFileExistActionIndex(int DestFileExistAction) {
  return DestFileExistAction == deaRename || DestFileExistAction == deaOverwrite ? DestFileExistAction : -1;
}

std::string TOptions::LastUsedProfile() const { return Settings().ReadString(kGeneral, "LastUsedProfile", ""); }
bool TOptions::SetLastUsedProfile(const std::string& DisplayName) {
  return Settings().WriteString(kGeneral, "LastUsedProfile", DisplayName);
}

bool TOptions::OpenOutputFolderAfterConversion() const { return ReadBool("OpenOutputFolderAfterConversion", false); }
bool TOptions::SetOpenOutputFolderAfterConversion(bool Value) {
  return WriteBool("OpenOutputFolderAfterConversion", Value);
}

std::string TOptions::DefaultOutputPath() {
  std::string Documents = TFileUtils::GetDocumentsFolder();
  // Without a documents folder the output goes under the user data folder.
  const fs::path Base = Documents.empty() ? TAppInfo::GetUserDataFolder() : fs::path(Documents);
  return (Base / TAppInfo::GetProductName() / "Output" / "").string();
}

std::string TOptions::OutputPath() const {
  const std::string Default = DefaultOutputPath();
  const std::string Stored = Settings().ReadString(kGeneral, "OutputPath", Default);
  if (EnsureFolder(Stored)) return WithSeparator(Stored);
  EnsureFolder(Default);
  return Default;
}

bool TOptions::SetOutputPath(const std::string& Folder) { return Settings().WriteString(kGeneral, "OutputPath", Folder); }

bool TOptions::PreviewMute() const { return ReadBool("PreviewMute", false); }
bool TOptions::SetPreviewMute(bool Value) { return WriteBool("PreviewMute", Value); }

bool TOptions::ShutDownComputerAfterConversion() const { return ReadBool("ShutDownComputerAfterConversion", false); }
bool TOptions::SetShutDownComputerAfterConversion(bool Value) {
  return WriteBool("ShutDownComputerAfterConversion", Value);
}

int TOptions::SimultaneousConversions() const {
  return std::max(0, Settings().ReadInteger(kGeneral, "SimultaneousConversions", 0));
}
bool TOptions::SetSimultaneousConversions(int Value) {
  return Settings().WriteInteger(kGeneral, "SimultaneousConversions", std::max(0, Value));
}

int TOptions::CodecThreadsPerConversion() const {
  return std::max(0, Settings().ReadInteger(kGeneral, "CodecThreadsPerConversion", 0));
}
bool TOptions::SetCodecThreadsPerConversion(int Value) {
  return Settings().WriteInteger(kGeneral, "CodecThreadsPerConversion", std::max(0, Value));
}

bool TOptions::RunInSeparateProcess() const { return ReadBool("RunInSeparateProcess", true); }
bool TOptions::SetRunInSeparateProcess(bool Value) { return WriteBool("RunInSeparateProcess", Value); }

bool TOptions::KeepIncompleteFiles() const { return ReadBool("KeepIncompleteFiles", true); }
bool TOptions::SetKeepIncompleteFiles(bool Value) { return WriteBool("KeepIncompleteFiles", Value); }

bool TOptions::SkipExistingOutputs() const { return ReadBool("SkipExistingOutputs", false); }
bool TOptions::SetSkipExistingOutputs(bool Value) { return WriteBool("SkipExistingOutputs", Value); }

}  // namespace tessera
