#include "MOXRSStore.h"

#include <cctype>

#include "ztMultiLang.h"

namespace tessera {

namespace {

constexpr TRSEntry kConvertResult_Error{"ConvertResult_Error", "Error"};
constexpr TRSEntry kConvertResult_Finish{"ConvertResult_Finish", "Finish"};
constexpr TRSEntry kConvertResult_Wait{"ConvertResult_Wait", "Wait"};
constexpr TRSEntry kConvertResult_Stopped{"ConvertResult_Stopped", "Stopped"};
constexpr TRSEntry kConvertResult_NotStarted{"ConvertResult_NotStarted", "Not started"};
constexpr TRSEntry kQueryCancelConvert{"QueryCancelConvert", "Are you sure you want to cancel convert files?"};
constexpr TRSEntry kSelectOutputFolderCaption{"SelectOutputFolderCaption", "Please select a output folder:"};
constexpr TRSEntry kProfileNameCannotBeEmpty{"ProfileNameCannotBeEmpty", "Please enter the name of profile."};
constexpr TRSEntry kProfileAlreadyExists{"ProfileAlreadyExists", "The name of profile already exists."};
constexpr TRSEntry kSaveProfileAsCaption{"SaveProfileAsCaption", "Save Profile As"};
constexpr TRSEntry kRenameProfileCaption{"RenameProfileCaption", "Rename Profile"};
constexpr TRSEntry kQueryDeleteFmt{"QueryDeleteFmt", "Are you sure you want to delete '%0:s'?"};
constexpr TRSEntry kRunEndedCaption{"RunEndedCaption", "Conversion finished"};
constexpr TRSEntry kConvertResult_Skipped{"ConvertResult_Skipped", "Skipped"};
constexpr TRSEntry kRunSummaryConvertedFmt{"RunSummaryConvertedFmt", "Converted: %0:s"};
constexpr TRSEntry kRunSummaryFailedFmt{"RunSummaryFailedFmt", "failed: %0:s"};
constexpr TRSEntry kRunSummaryStoppedFmt{"RunSummaryStoppedFmt", "stopped: %0:s"};
constexpr TRSEntry kRunSummaryNotStartedFmt{"RunSummaryNotStartedFmt", "not started: %0:s"};
constexpr TRSEntry kRunSummarySkippedFmt{"RunSummarySkippedFmt", "skipped: %0:s"};
constexpr TRSEntry kElapsedFmt{"ElapsedFmt", "Elapsed %0:s"};
constexpr TRSEntry kPreparingFilesFmt{"PreparingFilesFmt", "Preparing: %0:s of %1:s files"};
constexpr TRSEntry kCannotOpenFolderFmt{"CannotOpenFolderFmt", "The folder %0:s could not be opened: %1:s"};
constexpr TRSEntry kCannotShutDownFmt{"CannotShutDownFmt", "The computer could not be shut down: %0:s"};
constexpr TRSEntry kJobLogCaptionFmt{"JobLogCaptionFmt", "Log of %0:s"};
constexpr TRSEntry kNoJobLog{"NoJobLog", "No log was kept for this file."};
constexpr TRSEntry kElapsedEstimateFmt{"ElapsedEstimateFmt", "Elapsed %0:s \u00b7 about %1:s left"};
constexpr TRSEntry kSystemProfileCannotBeChanged{
    "SystemProfileCannotBeChanged", "A system profile cannot be changed. Use Save As to keep your settings as a new profile."};
constexpr TRSEntry kCannotSaveProfileFmt{"CannotSaveProfileFmt", "The profile could not be saved. %0:s"};
constexpr TRSEntry kCannotDeleteProfileFmt{"CannotDeleteProfileFmt", "The profile could not be deleted. %0:s"};
constexpr TRSEntry kAutomaticValue{"AutomaticValue", "Automatic"};
constexpr TRSEntry kCannotSaveSettingsFmt{"CannotSaveSettingsFmt", "The settings could not be saved to '%0:s'."};
constexpr TRSEntry kSourceIsGone{"SourceIsGone", "The source file is gone."};
constexpr TRSEntry kSourceIsNoFile{"SourceIsNoFile", "The source is not a regular file."};
constexpr TRSEntry kFilesAddedFmt{"FilesAddedFmt", "%0:s file(s) added, %1:s left out: %2:s"};
constexpr TRSEntry kLeftOutNotMediaFmt{"LeftOutNotMediaFmt", "%0:s not a media type"};
constexpr TRSEntry kLeftOutNotRegularFmt{"LeftOutNotRegularFmt", "%0:s not a regular file"};
constexpr TRSEntry kLeftOutMissingFmt{"LeftOutMissingFmt", "%0:s not found"};
constexpr TRSEntry kLeftOutUnreadableFmt{"LeftOutUnreadableFmt", "%0:s folder(s) not readable"};
constexpr TRSEntry kJobsRemovedFmt{"JobsRemovedFmt", "%0:s job(s) removed. Undo (Ctrl+Z) brings them back."};
constexpr TRSEntry kQueueNotSavedFmt{"QueueNotSavedFmt", "The job list could not be saved: %0:s"};
constexpr TRSEntry kQueueNotRestoredFmt{"QueueNotRestoredFmt", "The saved job list could not be read: %0:s"};
constexpr TRSEntry kCannotPlayFmt{"CannotPlayFmt", "This file cannot be played: %0:s"};
constexpr TRSEntry kProbingFilesFmt{"ProbingFilesFmt", "Reading %0:s file(s)…"};

std::string Get(const TRSEntry& Entry) { return TztMultiLang::Instance().GetString(Entry.Key, Entry.Default); }

}  // namespace

TMOXRSStore& TMOXRSStore::Instance() {
  static TMOXRSStore Store;
  return Store;
}

std::string TMOXRSStore::ConvertResult_Error() { return Get(kConvertResult_Error); }
std::string TMOXRSStore::ConvertResult_Finish() { return Get(kConvertResult_Finish); }
std::string TMOXRSStore::ConvertResult_Wait() { return Get(kConvertResult_Wait); }
std::string TMOXRSStore::ConvertResult_Stopped() { return Get(kConvertResult_Stopped); }
std::string TMOXRSStore::ConvertResult_NotStarted() { return Get(kConvertResult_NotStarted); }
std::string TMOXRSStore::QueryCancelConvert() { return Get(kQueryCancelConvert); }
std::string TMOXRSStore::SelectOutputFolderCaption() { return Get(kSelectOutputFolderCaption); }
std::string TMOXRSStore::ProfileNameCannotBeEmpty() { return Get(kProfileNameCannotBeEmpty); }
std::string TMOXRSStore::ProfileAlreadyExists() { return Get(kProfileAlreadyExists); }
std::string TMOXRSStore::SaveProfileAsCaption() { return Get(kSaveProfileAsCaption); }
std::string TMOXRSStore::RenameProfileCaption() { return Get(kRenameProfileCaption); }
std::string TMOXRSStore::QueryDeleteFmt() { return Get(kQueryDeleteFmt); }
std::string TMOXRSStore::RunEndedCaption() { return Get(kRunEndedCaption); }
std::string TMOXRSStore::ConvertResult_Skipped() { return Get(kConvertResult_Skipped); }
std::string TMOXRSStore::RunSummaryConvertedFmt() { return Get(kRunSummaryConvertedFmt); }
std::string TMOXRSStore::RunSummaryFailedFmt() { return Get(kRunSummaryFailedFmt); }
std::string TMOXRSStore::RunSummaryStoppedFmt() { return Get(kRunSummaryStoppedFmt); }
std::string TMOXRSStore::RunSummaryNotStartedFmt() { return Get(kRunSummaryNotStartedFmt); }
std::string TMOXRSStore::RunSummarySkippedFmt() { return Get(kRunSummarySkippedFmt); }
std::string TMOXRSStore::ElapsedFmt() { return Get(kElapsedFmt); }
std::string TMOXRSStore::PreparingFilesFmt() { return Get(kPreparingFilesFmt); }
std::string TMOXRSStore::CannotOpenFolderFmt() { return Get(kCannotOpenFolderFmt); }
std::string TMOXRSStore::CannotShutDownFmt() { return Get(kCannotShutDownFmt); }
std::string TMOXRSStore::JobLogCaptionFmt() { return Get(kJobLogCaptionFmt); }
std::string TMOXRSStore::NoJobLog() { return Get(kNoJobLog); }
std::string TMOXRSStore::ElapsedEstimateFmt() { return Get(kElapsedEstimateFmt); }
std::string TMOXRSStore::SystemProfileCannotBeChanged() { return Get(kSystemProfileCannotBeChanged); }
std::string TMOXRSStore::CannotSaveProfileFmt() { return Get(kCannotSaveProfileFmt); }
std::string TMOXRSStore::CannotDeleteProfileFmt() { return Get(kCannotDeleteProfileFmt); }
std::string TMOXRSStore::AutomaticValue() { return Get(kAutomaticValue); }
std::string TMOXRSStore::CannotSaveSettingsFmt() { return Get(kCannotSaveSettingsFmt); }
std::string TMOXRSStore::SourceIsGone() { return Get(kSourceIsGone); }
std::string TMOXRSStore::SourceIsNoFile() { return Get(kSourceIsNoFile); }
std::string TMOXRSStore::FilesAddedFmt() { return Get(kFilesAddedFmt); }
std::string TMOXRSStore::LeftOutNotMediaFmt() { return Get(kLeftOutNotMediaFmt); }
std::string TMOXRSStore::LeftOutNotRegularFmt() { return Get(kLeftOutNotRegularFmt); }
std::string TMOXRSStore::LeftOutMissingFmt() { return Get(kLeftOutMissingFmt); }
std::string TMOXRSStore::LeftOutUnreadableFmt() { return Get(kLeftOutUnreadableFmt); }
std::string TMOXRSStore::JobsRemovedFmt() { return Get(kJobsRemovedFmt); }
std::string TMOXRSStore::QueueNotSavedFmt() { return Get(kQueueNotSavedFmt); }
std::string TMOXRSStore::QueueNotRestoredFmt() { return Get(kQueueNotRestoredFmt); }
std::string TMOXRSStore::CannotPlayFmt() { return Get(kCannotPlayFmt); }
std::string TMOXRSStore::ProbingFilesFmt() { return Get(kProbingFilesFmt); }
std::string TMOXRSStore::QueryDelete(const std::string& ProfileName) {
  return FormatMessage(QueryDeleteFmt(), {ProfileName});
}

const std::vector<TRSEntry>& TMOXRSStore::Entries() {
  static const std::vector<TRSEntry> All = {kConvertResult_Error,       kConvertResult_Finish,
                                            kConvertResult_Wait,        kQueryCancelConvert,
                                            kSelectOutputFolderCaption, kProfileNameCannotBeEmpty,
                                            kProfileAlreadyExists,      kSaveProfileAsCaption,
                                            kRenameProfileCaption,      kQueryDeleteFmt,
                                            kElapsedEstimateFmt,
                                            kSystemProfileCannotBeChanged, kCannotSaveProfileFmt,
                                            kCannotDeleteProfileFmt, kAutomaticValue, kCannotSaveSettingsFmt,
                                            kConvertResult_Stopped,     kConvertResult_NotStarted,
                                            kRunEndedCaption,           kConvertResult_Skipped,
                                            kRunSummaryConvertedFmt,    kRunSummaryFailedFmt,
                                            kRunSummaryStoppedFmt,      kRunSummaryNotStartedFmt,
                                            kRunSummarySkippedFmt,      kElapsedFmt, kPreparingFilesFmt,
                                            kCannotOpenFolderFmt, kCannotShutDownFmt,
                                            kJobLogCaptionFmt,          kNoJobLog,
                                            kSourceIsGone,
                                            kSourceIsNoFile,
                                            kFilesAddedFmt,
                                            kLeftOutNotMediaFmt,
                                            kLeftOutNotRegularFmt,
                                            kLeftOutMissingFmt,
                                            kLeftOutUnreadableFmt,
                                            kJobsRemovedFmt,
                                            kQueueNotSavedFmt,
                                            kQueueNotRestoredFmt,
                                            kCannotPlayFmt,
                                            kProbingFilesFmt};
  return All;
}

std::string FormatMessage(const std::string& Format, const std::vector<std::string>& Args) {
  std::string Result;
  size_t NextArg = 0;
  for (size_t I = 0; I < Format.size(); ++I) {
    if (Format[I] != '%' || I + 1 >= Format.size()) {
      Result += Format[I];
      continue;
    }
    if (Format[I + 1] == '%') {
      Result += '%';
      ++I;
      continue;
    }
    // "%s" or "%<index>:s"
    size_t J = I + 1;
    size_t Index = NextArg;
    if (std::isdigit(static_cast<unsigned char>(Format[J]))) {
      Index = 0;
      while (J < Format.size() && std::isdigit(static_cast<unsigned char>(Format[J])) && Index < 1000)
        Index = Index * 10 + static_cast<size_t>(Format[J++] - '0');
      if (J >= Format.size() || Format[J] != ':') {
        Result += Format[I];
        continue;
      }
      ++J;
    }
    if (J < Format.size() && (Format[J] == 's' || Format[J] == 'S')) {
      if (Index < Args.size()) Result += Args[Index];
      NextArg = Index + 1;
      I = J;
    } else {
      Result += Format[I];
    }
  }
  return Result;
}

}  // namespace tessera
