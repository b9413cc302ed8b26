#pragma once
// Per-job logs of a conversion run: one plain UTF-8 text file per job in a log folder, with what
// the job was (source, output, profile), the engine's and the libraries' lines of its task as they
// arrive, and how it ended (state and message; a refused job its reason). Users attach them to bug
// reports; the run window opens them from a row.
//
//   TRunLogs Logs(Folder);                       // "" keeps no logs
//   Logs.Open(Key, Source, Header);              // names the file, writes the header
//   Logs.Line(Key, "[error] Unknown encoder");   // appends with the time of day
//   Logs.Prune();                                // the oldest files go past the bounds
//
// Files are named "<yyyymmdd-hhmmss>-<process>-<n>-<source name>.log", so names sort by creation
// and two programs writing into one folder never share a file. A file is opened for each write and
// closed at once: a waiting job holds no descriptor. The folder is bounded (MaxFiles, MaxBytes): the
// oldest files of earlier runs are removed first; the logs of this run stay while it lasts (a batch
// larger than the bound is trimmed by the next run). A line for a file that was removed meanwhile
// (by another program's run) is dropped, never written to a new file.
//
// Failures: a folder or file that cannot be written leaves that job without a log (LogFile empty);
// the run never fails for its logs.
// Threading: one owner thread (the run's).
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace tessera {

class TRunLogs {
public:
    static constexpr size_t DefaultMaxFiles = 200;
    static constexpr uintmax_t DefaultMaxBytes = 50ull * 1024 * 1024;

    explicit TRunLogs(std::filesystem::path Folder, size_t MaxFiles = DefaultMaxFiles,
                      uintmax_t MaxBytes = DefaultMaxBytes);

    bool Enabled() const { return !FFolder.empty(); }
    const std::filesystem::path& Folder() const { return FFolder; }

    // Creates the log of the job Key (any number the caller chooses, once) with Header as its first
    // lines; returns its path, empty when it could not be created.
    std::filesystem::path Open(int Key, const std::string& SourceFile, const std::string& Header);
    // Appends a line, prefixed with the time of day; nothing when the job has no log.
    void Line(int Key, const std::string& Text);
    std::filesystem::path File(int Key) const;

    // Removes the oldest ".log" files of the folder, never this run's own, until at most MaxFiles
    // with at most MaxBytes together remain (or only this run's are left).
    void Prune() const;

    // A log file's text, at most MaxBytes of its end (a cut is marked on the first line); empty
    // with Error set when it cannot be read.
    static std::string ReadTail(const std::filesystem::path& File, size_t MaxBytes, std::string& Error);

private:
    std::filesystem::path FFolder;
    size_t FMaxFiles;
    uintmax_t FMaxBytes;
    std::map<int, std::filesystem::path> FFiles;
};

}  // namespace tessera
