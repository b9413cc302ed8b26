#pragma once
// The program's settings: section "General" of TAppInfo::GetOptionsFile. Every read and write goes
// to the file (nothing is cached); Booleans are stored as 1 and 0, integers in decimal. A missing
// file or key gives the default. Setters return false when the file cannot be written (the old file
// is then unchanged).
//
// May be used from any thread: the ini module serialises writes and each read parses the file.
#include <string>

namespace tessera {

// DestFileExistAction values.
enum TDestFileExistAction : int { deaRename = 0, deaOverwrite = 1 };

class TOptions {
 public:
  static TOptions& Instance();
  TOptions(const TOptions&) = delete;
  TOptions& operator=(const TOptions&) = delete;

  bool CheckForUpdatesAtStartup() const;  // default true
  bool SetCheckForUpdatesAtStartup(bool Value);
  int CheckForUpdatesNextDate() const;  // day number; default the null date 3000000
  bool SetCheckForUpdatesNextDate(int DayNumber);

  int DestFileExistAction() const;  // default 0 (Rename)
  // Stores the low 7 bits of the options list index: no selection (-1) stores 127.
  bool SetDestFileExistAction(int ListIndex);
  // The conversion run overwrites for every value other than 0.
  static bool IsOverwrite(int DestFileExistAction) { return DestFileExistAction != deaRename; }
  // The options list index for a stored value: 0 or 1, else -1 (no selection).
  static int DestFileExistActionIndex(int DestFileExistAction);

  std::string LastUsedProfile() const;  // a profile DisplayName; default empty
  bool SetLastUsedProfile(const std::string& DisplayName);
  bool OpenOutputFolderAfterConversion() const;  // default false
  bool SetOpenOutputFolderAfterConversion(bool Value);

  // The stored folder (default if absent), with a trailing separator, after creating it with its
  // parents. A folder that cannot be created (or a relative one) gives the default folder, created
  // if possible.
  std::string OutputPath() const;
  bool SetOutputPath(const std::string& Folder);
  // Documents folder + product name + "/Output/".
  static std::string DefaultOutputPath();

  bool PreviewMute() const;  // default false
  bool SetPreviewMute(bool Value);
  bool ShutDownComputerAfterConversion() const;  // default false
  bool SetShutDownComputerAfterConversion(bool Value);

  // How many conversions of a run go at once and how many codec threads each gets; 0 means
  // Automatic (chosen from the number of cores and of jobs). Negative stored values read as 0.
  int SimultaneousConversions() const;  // default 0 (Automatic)
  bool SetSimultaneousConversions(int Value);
  int CodecThreadsPerConversion() const;  // default 0 (Automatic)
  bool SetCodecThreadsPerConversion(int Value);
  // Each conversion of a run in a worker process of its own, so one crash ends only that job.
  bool RunInSeparateProcess() const;  // default true
  bool SetRunInSeparateProcess(bool Value);
  // A stopped conversion's cut-short output: kept as "<name>.incomplete.<ext>" (true) or removed.
  bool KeepIncompleteFiles() const;  // default true
  bool SetKeepIncompleteFiles(bool Value);
  // A run leaves out the files whose output is already in the output folder.
  bool SkipExistingOutputs() const;  // default false
  bool SetSkipExistingOutputs(bool Value);

 private:
  TOptions() = default;
};

}  // namespace tessera
