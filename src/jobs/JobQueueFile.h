#pragma once
// The saved job list: the jobs still to convert, each with its own profile copy, kept in one XML file
// so that the list survives a restart or a crash.
//
//   <TJobQueue><TQueuedJob IsListItem="1" FileName="..."><Profile .../></TQueuedJob>...</TJobQueue>
//
// Saving is atomic (a temporary file renamed into place), so a crash never leaves half a queue.
// Threading: class-level operations without state; any thread.
// Failures: Save and Load raise EXmlSerializerError (unwritable folder, malformed file); a missing
// file loads as an empty queue.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Profile.h"
#include "ToBeConvertedFile.h"

namespace tessera {

struct TQueuedJobEntry {
    std::string FileName;
    std::unique_ptr<TProfile> Profile;
};

class TJobQueueFile {
public:
    // Every job that has not been converted, in list order.
    static void Save(const std::filesystem::path& Path, const TToBeConvertedFileList& Jobs);
    static std::vector<TQueuedJobEntry> Load(const std::filesystem::path& Path);
    // Why a restored job cannot be converted as it stands: its source is gone or is no file; empty
    // when it is there.
    static std::string SourceProblem(const std::string& FileName);
};

}  // namespace tessera
