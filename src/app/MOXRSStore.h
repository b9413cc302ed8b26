#pragma once
// Message texts of the program's own windows. One reader per message: each asks the multi-language
// engine for its key in section "Strings" with the English default, every time it is shown, so a
// language change applies at once.
#include <string>
#include <vector>

#include "ztRSStore.h"

namespace tessera {

class TMOXRSStore {
 public:
  static TMOXRSStore& Instance();

  static std::string ConvertResult_Error();
  static std::string ConvertResult_Finish();
  static std::string ConvertResult_Wait();
  // A stopped run: the tasks it stopped, and those that were still waiting.
  static std::string ConvertResult_Stopped();
  static std::string ConvertResult_NotStarted();
  static std::string QueryCancelConvert();
  static std::string SelectOutputFolderCaption();
  static std::string ProfileNameCannotBeEmpty();
  static std::string ProfileAlreadyExists();
  static std::string SaveProfileAsCaption();
  static std::string RenameProfileCaption();
  // "Are you sure you want to delete '%0:s'?" with %0:s replaced by the profile name.
  static std::string QueryDeleteFmt();
  static std::string QueryDelete(const std::string& ProfileName);
  // The run window's time line: "%0:s" the time converted so far, "%1:s" the estimate of the rest.
  static std::string ElapsedEstimateFmt();
  // The desktop notification at the end of a run (its text is the run's summary).
  static std::string RunEndedCaption();
  // A job the run refused (its reason is in its row's tooltip and its log).
  static std::string ConvertResult_Skipped();
  // The end-of-run summary, one part per outcome, each "%0:s" a count: worded so that no count
  // needs a plural form ("Converted: 3, failed: 1, skipped: 1").
  static std::string RunSummaryConvertedFmt();
  static std::string RunSummaryFailedFmt();
  static std::string RunSummaryStoppedFmt();
  static std::string RunSummaryNotStartedFmt();
  static std::string RunSummarySkippedFmt();
  // The run window's time line once the run has ended: "%0:s" the converting time.
  static std::string ElapsedFmt();
  static std::string PreparingFilesFmt();
  // Actions the system refused: "%0:s" the folder, "%1:s" the reason; "%0:s" the reason.
  static std::string CannotOpenFolderFmt();
  static std::string CannotShutDownFmt();
  // The log window: caption ("%0:s" the file's name), and the text when a job has no log.
  static std::string JobLogCaptionFmt();
  static std::string NoJobLog();
  static std::string SystemProfileCannotBeChanged();
  // "%0:s" is the reason the file could not be written or deleted.
  static std::string CannotSaveProfileFmt();
  static std::string CannotDeleteProfileFmt();
  // The options dialog's word for the value 0 of the run settings.
  static std::string AutomaticValue();
  // "%0:s" is the settings file.
  static std::string CannotSaveSettingsFmt();
  // A restored job whose source is gone, or is a pipe, socket or device.
  static std::string SourceIsGone();
  static std::string SourceIsNoFile();
  // The status line after an add that left files out: "%0:s" added, "%1:s" left out, "%2:s" the
  // reasons, each one of the LeftOut formats with its count, joined by ", ".
  static std::string FilesAddedFmt();
  static std::string LeftOutNotMediaFmt();
  static std::string LeftOutNotRegularFmt();
  static std::string LeftOutMissingFmt();
  static std::string LeftOutUnreadableFmt();
  // "%0:s" jobs removed by Delete or Clear.
  static std::string JobsRemovedFmt();
  // "%0:s" is the reason.
  static std::string QueueNotSavedFmt();
  static std::string QueueNotRestoredFmt();
  static std::string CannotPlayFmt();
  // "%0:s" files whose duration is still being read.
  static std::string ProbingFilesFmt();

  // Every key with its default, in the order above.
  static const std::vector<TRSEntry>& Entries();

 private:
  TMOXRSStore() = default;
};

// Fills "%0:s", "%1:s", ... (and "%s" in order) of a message format with the arguments; "%%" is "%".
std::string FormatMessage(const std::string& Format, const std::vector<std::string>& Args);

}  // namespace tessera
