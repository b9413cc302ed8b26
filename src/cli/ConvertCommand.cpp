// tessera-cli convert --profile NAME [--output DIR] [--overwrite] [--parallel N] [--codec-threads N]
//                     [--events] [--in-process] [--files-from LIST [-0]] [--skip-existing]
//                     [--shard K/N] [--chunks off|auto|N] [--chunk K/N] [--log-dir DIR] [-q|-v]
//                     FILE|FOLDER...
//
// A conversion run as the run window performs it (same output naming, same skipping, same states),
// through the converter component. On a terminal the running files and the overall bar are redrawn
// in place on stderr; otherwise one line per finished file. A summary table follows on stdout.
// Ctrl+C, SIGTERM and SIGHUP stop the run (outputs are finalised as incomplete files); a second
// signal ends the program at once (its unfinished outputs stay hidden temporaries, removed by the
// next run).
// With --files-from the files of LIST follow those named; --shard K/N keeps every N-th file from the
// K-th, so N processes with the same list convert each file once.
// Each file is converted in a worker process (a crash ends that file only) unless the
// setting RunInSeparateProcess is off or --in-process is given. With --events standard output
// carries the event stream (JSON lines) instead of the summary. With --log-dir every file gets a log
// of its own there (as the run window keeps them), named in the lines of files that fail or are
// skipped.
// --chunks N (or auto) converts the files that qualify in N chunks at once, each chunk in a process
// of its own ('convert --chunk K/N'), and joins them; the other files go through the run as usual.
// --chunk K/N encodes only chunk K of N of each file into the output folder's chunk area (ChunkArea.h),
// one file after another in this process; 'tessera-cli join' assembles the outputs.
// Exit status: 0 every file converted, 1 a file failed or was skipped, 2 bad command line,
// 128 + the signal's number when stopped (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP).
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <iostream>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "ChunkArea.h"
#include "CliOptions.h"
#include "Concurrency.h"
#include "Commands.h"
#include "ConversionEvents.h"
#include "ConversionRun.h"
#include "EventOutput.h"
#include "FileList.h"
#include "MainThread.h"
#include "MediaFileTypes.h"
#include "OutputNameClaim.h"
#include "Options.h"
#include "Profile.h"
#include "RunBuilder.h"
#include "RunClock.h"
#include "ToBeConvertedFile.h"

extern char** environ;

namespace tessera::cli {

void LoadProfiles(TProfileList& List);  // ProfilesCommand.cpp

namespace {

std::atomic<int> Interrupted{0};  // the first stop signal's number
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnStopSignal(int Signal) {
    int none = 0;
    if (Interrupted.compare_exchange_strong(none, Signal)) {
        for (int s : kStopSignals) std::signal(s, SIG_DFL);  // the next one ends the program
        return;
    }
    // A second signal, possibly handled on another thread at the same moment: end at once, by it.
    std::signal(Signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, Signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(Signal);
    _exit(128 + Signal);
}

// Installs the stop handler for the run's lifetime and restores the old handlers after it.
class TStopSignals {
public:
    TStopSignals() {
        Interrupted = 0;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &action, &FOld[i]);
    }
    ~TStopSignals() {
        for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &FOld[i], nullptr);
    }

private:
    struct sigaction FOld[std::size(kStopSignals)] {};
};

// Terminal rows a text takes when printed on a terminal Columns wide (long lines wrap).
int TerminalRows(const std::string& Line, int Columns) {
    int chars = 0;
    for (unsigned char c : Line)
        if ((c & 0xC0) != 0x80) ++chars;  // one column per character (UTF-8 lead bytes)
    if (Columns <= 0 || chars == 0) return 1;
    return (chars + Columns - 1) / Columns;
}

int TerminalColumns() {
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void PrintConvertUsage(std::FILE* Out) {
    std::fprintf(Out,
                 "Usage: tessera-cli convert --profile NAME [--output DIR] [--overwrite] [--parallel N]\n"
                 "                          [--codec-threads N] [--events] [--in-process]\n"
                 "                          [--files-from LIST [-0]] [--skip-existing] [--shard K/N]\n"
                 "                          [--chunks off|auto|N] [--chunk K/N] [--log-dir DIR] [-q | -v]\n"
                 "                          FILE|FOLDER...\n"
                 "\n"
                 "Converts the files with a profile, as the conversion window does: each output is\n"
                 "named after its source with the profile's extension in the output folder. A folder\n"
                 "adds the media files in it and its sub-folders, in name order.\n"
                 "\n"
                 "  -p, --profile NAME  a profile's display name or name (see 'tessera-cli profiles')\n"
                 "  -o, --output DIR  output folder (default: the program's output folder setting)\n"
                 "  -y, --overwrite  overwrite existing output files (default: give new files a\n"
                 "                   unique name); a source file is never overwritten\n"
                 "  -j, --parallel N convert N files at once; 'auto' or 0 chooses from the cores\n"
                 "                   and the files (default: the Simultaneous conversions setting)\n"
                 "  --codec-threads N\n"
                 "                   codec threads of each conversion; 'auto' or 0 shares the\n"
                 "                   cores out (default: the Codec threads per conversion setting)\n"
                 "  --events         write the event stream (JSON lines, see the README) to standard\n"
                 "                   output instead of the summary\n"
                 "  --in-process     convert inside this process, not in worker processes (default:\n"
                 "                   the Run each conversion in a separate process setting)\n"
                 "  --files-from LIST  also convert the files listed in LIST, one path per line\n"
                 "                   ('-' reads standard input; blank lines are ignored)\n"
                 "  -0, --null       the list's paths end with NUL characters (find -print0)\n"
                 "  --skip-existing  skip a file whose output is already in the output folder, so\n"
                 "                   a stopped run started again does the rest (default: the Skip\n"
                 "                   files already converted setting)\n"
                 "  --shard K/N      convert only every N-th file of all the files, from the K-th\n"
                 "                   (1 <= K <= N): N processes with the same files cover them once\n"
                 "  --chunks off|auto|N\n"
                 "                   convert each file as N chunks cut at key frames, encoded at once\n"
                 "                   in processes of their own and joined without re-encoding; auto:\n"
                 "                   files longer than 3 minutes for VP9, AV1 and Theora. Not for\n"
                 "                   two-pass profiles or with --events; an existing output is\n"
                 "                   replaced with --overwrite, else refused (default: off)\n"
                 "  --chunk K/N      encode only chunk K of N of each file (cut at key frames) into\n"
                 "                   the output folder's chunk area, one file after another in this\n"
                 "                   process; chunk 1 also encodes the audio. A chunk that is there\n"
                 "                   or being encoded by another process is left alone. 'tessera-cli\n"
                 "                   join' makes the outputs once all chunks are there\n"
                 "  --log-dir DIR    keep a log per file in DIR (its engine and library messages\n"
                 "                   and how it ended; the oldest go past 200 files or 50 MB)\n"
                 "  -q, --quiet      print only errors and skipped files, no progress or summary\n"
                 "  -v, --verbose    also print each file as it starts\n"
                 "  -h, --help       this text\n"
                 "Options take their value as the next word or after '=' (--output=DIR).\n");
}

// "auto" or a whole number of at least 0 (0 is automatic); false for anything else.
bool ParseCount(const std::string& Text, int& Value) {
    if (Text == "auto") {
        Value = 0;
        return true;
    }
    try {
        size_t used = 0;
        const int v = std::stoi(Text, &used);
        if (used != Text.size() || v < 0) return false;
        Value = v;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string Seconds(std::chrono::steady_clock::duration D) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(D).count());
    return text;
}

std::string Bar(int Position, int Maximum, int Width) {
    const int filled = Maximum > 0 ? int(int64_t(Position) * Width / Maximum) : 0;
    return "[" + std::string(size_t(filled), '#') + std::string(size_t(Width - filled), '-') + "]";
}

// "1 file", "3 files".
std::string Count(size_t N, const char* Noun) { return std::to_string(N) + " " + Noun + (N == 1 ? "" : "s"); }

// The live block on a terminal: one line per running file with its speed, and the overall bar with
// the time left. Quiet, it draws nothing and keeps only the lines that report a problem.
class TTerminalView {
public:
    TTerminalView(bool Live, bool Quiet) : FLive(Live && !Quiet), FQuiet(Quiet) {}

    void Draw(const TConversionRun& Run) {
        if (!FLive) return;
        std::string block;
        int lines = 0;
        const int columns = TerminalColumns();
        auto add = [&](const std::string& Line) {
            block += Line + "\n";
            lines += TerminalRows(Line, columns);  // a wrapped name takes more than one row to clear
        };
        for (const auto& r : Run.Rows())
            if (r.Status == TRowStatus::rsRunning)
                add("  " + r.Name + "  " + r.State + (r.Speed.empty() ? "" : "  " + r.Speed));
        const int percent = Run.Maximum() > 0 ? int(int64_t(Run.Position()) * 100 / Run.Maximum()) : 0;
        const int64_t left = Run.RemainingMs();
        add(Bar(Run.Position(), Run.Maximum(), 40) + " " + std::to_string(percent) + "%" +
            (left > 0 ? "  " + TRunClock::FormatClock(left) + " left" : ""));
        Clear();
        std::fputs(block.c_str(), stderr);
        std::fflush(stderr);
        FLines = lines;
    }

    // A permanent line above the live block that says how the run goes; not when quiet.
    void Note(const std::string& Text) {
        if (!FQuiet) Line(Text);
    }

    // A permanent line above the live block.
    void Line(const std::string& Text) {
        Clear();
        std::fprintf(stderr, "%s\n", Text.c_str());
        FLines = 0;
    }

private:
    void Clear() {
        if (FLive && FLines > 0) std::fprintf(stderr, "\033[%dA\033[J", FLines);
        FLines = 0;
    }

    bool FLive;
    bool FQuiet;
    int FLines = 0;
};

// "<path>: <reason>", the path said once even when the reason names it too.
std::string SkipText(const TSkippedJob& Job) {
    std::string reason = Job.Reason;
    for (size_t at; !Job.FileName.empty() && (at = reason.find(Job.FileName)) != std::string::npos;) {
        size_t end = at + Job.FileName.size();
        // "'<path>': " or "<path>: " at the reason's start says nothing new.
        if (at == 1 && reason[0] == '\'' && end < reason.size() && reason[end] == '\'') end++;
        if ((at == 0 || at == 1) && end < reason.size() && reason[end] == ':') {
            reason = reason.substr(end + 1);
            while (!reason.empty() && reason[0] == ' ') reason.erase(0, 1);
            continue;
        }
        reason.replace(at, Job.FileName.size(), std::filesystem::path(Job.FileName).filename().string());
    }
    return Job.FileName + (reason.empty() ? "" : ": " + reason);
}

// Short forms of the common options.
std::string LongForm(const std::string& Arg) {
    static const std::pair<const char*, const char*> forms[] = {
        {"-p", "--profile"}, {"-o", "--output"}, {"-y", "--overwrite"}, {"-j", "--parallel"},
        {"-q", "--quiet"},   {"-v", "--verbose"},
    };
    for (const auto& [shortName, longName] : forms)
        if (Arg == shortName) return longName;
    return Arg;
}

// Folders among the sources give their media files, walked as a folder dropped on the main window;
// files (whatever their type) and missing paths stay as given, so the run reports them. Folders
// without a media file are named in EmptyFolders.
std::vector<std::string> ExpandSourceFolders(const std::vector<std::string>& Sources,
                                             std::vector<std::string>& EmptyFolders) {
    std::vector<std::string> files;
    for (const std::string& source : Sources) {
        std::error_code ec;
        if (!std::filesystem::is_directory(source, ec)) {
            files.push_back(source);
            continue;
        }
        const auto found = TMediaFileTypes::ExpandPaths({std::filesystem::path(source)});
        if (found.empty()) EmptyFolders.push_back(source);
        for (const auto& f : found) files.push_back(f.string());
    }
    return files;
}

// Runs Program with Args and waits for it; its exit status, or -1 when it could not start or did
// not exit normally.
int RunChild(const std::vector<std::string>& Args) {
    std::vector<char*> argv;
    for (const auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// --chunks: the files that qualify are converted in chunks, each chunk K of N of all of them in a
// process of its own ('convert --chunk K/N'), all N at once, then joined. The others are left in
// Others for the run. False when a chunked file failed.
bool ConvertInChunkProcesses(const std::vector<std::string>& Files, const TProfile& Profile,
                             const std::string& ProfileName, const std::string& OutputDir, int Chunks,
                             bool Overwrite, bool SkipExisting, int CodecThreads, const std::string& LibraryFolder,
                             std::vector<std::string>& Others) {
    const bool quiet = Verbosity() == TVerbosity::vbQuiet;
    const int cores = MachineCores();
    bool ok = true;
    std::map<int, std::vector<std::string>> groups;  // chunk count -> sources
    for (const auto& f : Files) {
        const std::filesystem::path source = std::filesystem::absolute(f);
        std::string why;
        const int n = ChunkCountFor(source, Profile, Chunks, cores, LibraryFolder, why);
        if (n < 2) {
            if (!why.empty() && Chunks > 0 && !quiet) std::fprintf(stderr, "Not in chunks  %s: %s\n", f.c_str(), why.c_str());
            Others.push_back(f);
            continue;
        }
        const std::filesystem::path output = std::filesystem::path(OutputDir) / (source.stem().string() + Profile.FileExt());
        std::error_code ec;
        if (std::filesystem::exists(output, ec) && SameFile(output.string(), source.string())) {
            Others.push_back(f);  // the run gives it another name: a source is never replaced
            continue;
        }
        if (std::filesystem::exists(output, ec) && !Overwrite) {
            if (SkipExisting) {
                if (!quiet) std::fprintf(stderr, "Skipped  %s: its output is there already\n", f.c_str());
            } else {
                ok = false;
                std::fprintf(stderr, "Error    %s: %s exists already (--overwrite replaces it)\n", f.c_str(), output.c_str());
            }
            continue;
        }
        groups[n].push_back(source.string());
    }
    for (const auto& [n, sources] : groups) {
        const int threads = CodecThreads > 0 ? CodecThreads : std::max(1, cores / n);
        if (!quiet)
            std::fprintf(stderr, "Converting %s in %d chunks at once, %s each\n", Count(sources.size(), "file").c_str(), n,
                         Count(size_t(threads), "codec thread").c_str());
        std::vector<std::thread> children;
        std::vector<int> statuses(size_t(n), -1);
        for (int k = 1; k <= n; ++k) {
            std::vector<std::string> args = {"tessera-cli", "-q", "convert", "--chunk", std::to_string(k) + "/" + std::to_string(n),
                                             "--codec-threads", std::to_string(threads), "-p", ProfileName, "-o", OutputDir, "--"};
            args.insert(args.end(), sources.begin(), sources.end());
            children.emplace_back([args, &statuses, k] { statuses[size_t(k - 1)] = RunChild(args); });
        }
        for (auto& c : children) c.join();
        for (const auto& source : sources) {
            const std::filesystem::path output =
                std::filesystem::path(OutputDir) / (std::filesystem::path(source).stem().string() + Profile.FileExt());
            std::string error;
            TChunkAreaPlan plan;  // a source with too few key frames has fewer chunks than asked for
            const bool planned = ReadChunkPlan(ChunkAreaFor(output), plan, error);
            if (planned && JoinChunkArea(ChunkAreaFor(output), LibraryFolder, Overwrite, error)) {
                if (!quiet)
                    std::fprintf(stderr, "Finish  %s -> %s (%zu chunk%s%s)\n", std::filesystem::path(source).filename().c_str(),
                                 output.c_str(), plan.Chunks.size(), plan.Chunks.size() == 1 ? "" : "s",
                                 int(plan.Chunks.size()) < n ? ": the source has too few key frames for more" : "");
            } else {
                ok = false;
                std::fprintf(stderr, "Error    %s: %s\n", std::filesystem::path(source).filename().c_str(), error.c_str());
            }
        }
    }
    return ok;
}

// --chunk K/N: chunk K of each file into its output's chunk area, one file after another.
int ConvertChunks(const std::vector<std::string>& Files, const std::vector<std::string>& EmptyFolders,
                  const TProfile& Profile, const std::string& OutputDir, TShard Chunk, bool Events, int CodecThreads,
                  const std::string& LibraryFolder) {
    if (Events) {
        std::fprintf(stderr, "tessera-cli convert: --chunk writes no event stream; leave out --events\n");
        return 2;
    }
    const bool quiet = Verbosity() == TVerbosity::vbQuiet;
    bool failed = !EmptyFolders.empty();
    for (const auto& folder : EmptyFolders) std::fprintf(stderr, "Skipped  %s: no media files in this folder\n", folder.c_str());
    const std::string part = "chunk " + std::to_string(Chunk.K) + " of " + std::to_string(Chunk.N);
    for (const auto& f : Files) {
        const std::filesystem::path source = std::filesystem::absolute(f);
        std::string message;
        const TChunkOutcome outcome = EncodeChunk(source, Profile, OutputDir, Chunk.K, Chunk.N, CodecThreads,
                                                  LibraryFolder, message);
        const std::string name = source.filename().string();
        const std::string note = message.empty() ? "" : " (" + message + ")";
        switch (outcome) {
            case TChunkOutcome::coEncoded:
                if (!quiet) std::fprintf(stderr, "Encoded  %s of %s%s\n", part.c_str(), name.c_str(), note.c_str());
                break;
            case TChunkOutcome::coPresent:
                if (!quiet) std::fprintf(stderr, "Present  %s of %s: encoded or being encoded already\n", part.c_str(), name.c_str());
                break;
            case TChunkOutcome::coNone:
                if (!quiet) std::fprintf(stderr, "None     %s of %s%s\n", part.c_str(), name.c_str(), note.c_str());
                break;
            case TChunkOutcome::coFailed:
                failed = true;
                std::fprintf(stderr, "Error    %s of %s: %s\n", part.c_str(), name.c_str(), message.c_str());
                break;
        }
    }
    return failed ? 1 : 0;
}

}  // namespace

int RunConvertCommand(const std::vector<std::string>& Args) {
    // The options' run; what this command line says changes it below.
    TRunPlan plan = RunPlanFromOptions(TOptions::Instance());
    std::string profileName, outputDir;
    bool overwrite = false, events = false, inProcess = plan.Converter == TConverterKind::ckInProcess;
    bool nullList = false, skipExisting = plan.Settings.SkipExisting;
    int parallel = plan.Settings.SimultaneousConversions;
    int codecThreads = plan.Settings.CodecThreadsPerConversion;
    std::vector<std::string> files;
    std::string filesFrom, logDir;
    std::optional<TShard> shard, chunk;
    int chunks = 0;  // --chunks: 0 off, -1 automatic
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string a = LongForm(Args[i]);
        auto value = [&](const char* Option) -> const std::string* {
            // "--output=" is an empty value, not the default: no option of convert takes one.
            if (i + 1 >= Args.size() || Args[i + 1].empty()) {
                std::fprintf(stderr, "tessera-cli convert: %s needs a value\n", Option);
                return nullptr;
            }
            return &Args[++i];
        };
        if (a == "--help" || a == "-h") {
            PrintConvertUsage(stdout);
            return 0;
        } else if (a == "--profile") {
            const std::string* v = value("--profile");
            if (!v) return 2;
            profileName = *v;
        } else if (a == "--output") {
            const std::string* v = value("--output");
            if (!v) return 2;
            outputDir = *v;
        } else if (a == "--overwrite") {
            overwrite = true;
        } else if (a == "--quiet" || a == "--verbose") {
            SetVerbosity(a == "--quiet" ? TVerbosity::vbQuiet : TVerbosity::vbVerbose);
        } else if (a == "--events") {
            events = true;
        } else if (a == "--in-process") {
            inProcess = true;
        } else if (a == "-0" || a == "--null") {
            nullList = true;
        } else if (a == "--skip-existing") {
            skipExisting = true;
        } else if (a == "--files-from") {
            const std::string* v = value("--files-from");
            if (!v) return 2;
            filesFrom = *v;
        } else if (a == "--log-dir") {
            const std::string* v = value("--log-dir");
            if (!v) return 2;
            logDir = std::filesystem::absolute(*v).lexically_normal().string();
        } else if (a == "--shard") {
            const std::string* v = value("--shard");
            if (!v) return 2;
            shard = ParseShard(*v);
            if (!shard) {
                std::fprintf(stderr, "tessera-cli convert: --shard needs K/N with 1 <= K <= N\n");
                return 2;
            }
        } else if (a == "--chunks") {
            const std::string* v = value("--chunks");
            if (!v) return 2;
            if (*v == "off") {
                chunks = 0;
            } else if (*v == "auto") {
                chunks = -1;
            } else if (!ParseCount(*v, chunks) || chunks < 1) {
                std::fprintf(stderr, "tessera-cli convert: --chunks needs 'off', 'auto' or a number of at least 1\n");
                return 2;
            }
        } else if (a == "--chunk") {
            const std::string* v = value("--chunk");
            if (!v) return 2;
            chunk = ParseShard(*v);
            if (!chunk) {
                std::fprintf(stderr, "tessera-cli convert: --chunk needs K/N with 1 <= K <= N\n");
                return 2;
            }
        } else if (a == "--parallel" || a == "--codec-threads") {
            const std::string* v = value(a.c_str());
            if (!v) return 2;
            if (!ParseCount(*v, a == "--parallel" ? parallel : codecThreads)) {
                std::fprintf(stderr, "tessera-cli convert: %s needs 'auto' or a number of at least 0\n", a.c_str());
                return 2;
            }
        } else if (a == "--") {
            files.insert(files.end(), Args.begin() + long(i) + 1, Args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "tessera-cli convert: unknown option '%s'\n\n", a.c_str());
            PrintConvertUsage(stderr);
            return 2;
        } else {
            files.push_back(a);
        }
    }
    if (profileName.empty() || (files.empty() && filesFrom.empty())) {
        PrintConvertUsage(stderr);
        return 2;
    }
    if (!filesFrom.empty()) {
        // The list follows the files named on the command line; "-" is standard input.
        std::ifstream list;
        if (filesFrom != "-") {
            list.open(filesFrom, std::ios::binary);
            if (!list) {
                std::fprintf(stderr, "tessera-cli convert: cannot read the file list '%s'\n", filesFrom.c_str());
                return 2;
            }
        }
        std::string problem;
        const std::vector<std::string> listed = ReadFileList(filesFrom == "-" ? std::cin : list, nullList, &problem);
        if (!problem.empty()) {
            std::fprintf(stderr, "tessera-cli convert: cannot use the file list '%s': %s\n", filesFrom.c_str(),
                         problem.c_str());
            return 2;
        }
        files.insert(files.end(), listed.begin(), listed.end());
    }
    std::vector<std::string> emptyFolders;
    files = ExpandSourceFolders(files, emptyFolders);
    if (shard) files = SelectShard(files, *shard);

    TProfileList profiles;
    LoadProfiles(profiles);
    TProfile* profile = profiles.FindByDisplayName(profileName);
    if (!profile) {
        std::fprintf(stderr, "tessera-cli convert: no profile named '%s' (see 'tessera-cli profiles')\n",
                     profileName.c_str());
        return 2;
    }

    if (outputDir.empty()) {
        outputDir = plan.Settings.OutputPath;
    } else {
        std::error_code ec;
        outputDir = std::filesystem::absolute(outputDir).lexically_normal().string();
        std::filesystem::create_directories(outputDir, ec);
        if (!std::filesystem::is_directory(outputDir)) {
            std::fprintf(stderr, "tessera-cli convert: cannot use the output folder '%s'\n", outputDir.c_str());
            return 1;
        }
    }

    const std::string libraryFolder = plan.Settings.LibraryFolder;
    if (chunk) return ConvertChunks(files, emptyFolders, *profile, outputDir, *chunk, events, codecThreads, libraryFolder);
    bool chunkedFailed = false;
    if (chunks != 0) {
        if (events) {
            std::fprintf(stderr, "tessera-cli convert: --chunks writes no event stream; leave out --events\n");
            return 2;
        }
        std::vector<std::string> others;
        chunkedFailed = !ConvertInChunkProcesses(files, *profile, profileName, outputDir, chunks, overwrite,
                                                 skipExisting, codecThreads, libraryFolder, others);
        files = others;
        if (files.empty() && emptyFolders.empty()) return chunkedFailed ? 1 : 0;
    }
    try {
        TToBeConvertedFileList jobs(libraryFolder);
        jobs.SetProbeOnAdd(false);  // the run probes each source once
        std::vector<TSkippedJob> skipped;  // refused by the job list, then by the run
        for (const auto& f : files) {
            const std::string name = std::filesystem::absolute(f).string();
            if (!jobs.Add(name, profile->Clone())) skipped.push_back({name, jobs.LastRefusal(), TSkipKind::skRefused, {}});
        }

        plan.Converter = inProcess ? TConverterKind::ckInProcess : TConverterKind::ckWorker;
        TRunSettings& settings = plan.Settings;
        settings.OutputPath = outputDir;
        // The options' existing-name action is the windows'; here only --overwrite overwrites.
        settings.DestFileExistAction = overwrite ? deaOverwrite : deaRename;
        settings.BarMaximum = 1000;
        settings.StopSettleMs = 0;
        settings.SimultaneousConversions = parallel;
        settings.CodecThreadsPerConversion = codecThreads;
        settings.SkipExisting = skipExisting;
        settings.OnSetUpProgress = [](int Done, int Total) {
            std::fprintf(stderr, "Preparing: %d of %d files\n", Done, Total);
        };
        settings.LogFolder = logDir;  // logs only where --log-dir asks
        TRunConverterSet converter = MakeRunConverter(plan);
        TConversionRun run(*converter.Converter, jobs.Probe(), jobs, settings);
        skipped.insert(skipped.end(), run.Skipped().begin(), run.Skipped().end());
        if (events) {
            for (size_t i = 0; i < run.Rows().size(); ++i) {
                TConversionEvent e;
                e.Kind = TEventKind::ekTask;
                e.Index = int(i);
                e.Input = run.Rows()[i].SourceFile;
                e.Output = run.Rows()[i].OutputFile;
                e.Duration = run.Totals()[i];
                WriteEvent(e);
            }
            for (const auto& s : skipped) {
                TConversionEvent e;
                e.Kind = TEventKind::ekSkipped;
                e.Input = s.FileName;
                e.Message = s.Reason;
                WriteEvent(e);
            }
            run.OnEvent = [](const TConversionEvent& E) {
                if (E.Index >= 0) WriteEvent(E);  // the end of the run is told by "done"
            };
        }

        const bool quiet = Verbosity() == TVerbosity::vbQuiet, verbose = Verbosity() == TVerbosity::vbVerbose;
        TTerminalView view(::isatty(STDERR_FILENO) != 0, quiet);
        // Files the run took; skipped ones are counted apart and never run, so they take no slot.
        const size_t taken = run.Rows().size();
        const size_t atOnce = std::min(size_t(std::max(run.Concurrency().Simultaneous, 1)), std::max<size_t>(taken, 1));
        view.Note("Converting " + Count(taken, "file") + ", " + std::to_string(atOnce) + " at once, " + Count(size_t(run.Concurrency().CodecThreads), "codec thread") + " each" +
                  (skipped.empty() ? "" : " (" + std::to_string(skipped.size()) + " skipped)"));
        auto logNote = [](const std::string& File) { return File.empty() ? std::string() : " (log: " + File + ")"; };
        for (const auto& folder : emptyFolders) view.Line("Skipped  " + folder + ": no media files in this folder");
        for (const auto& s : skipped)
            view.Line("Skipped  " + SkipText(s) + logNote(s.LogFile));
        std::vector<bool> announced(run.Rows().size());
        run.OnRowChanged = [&](int Row) {
            const TRunRow& r = run.Rows()[size_t(Row)];
            if (r.Status == TRowStatus::rsFinished)
                view.Note(r.State + "  " + r.Name + " -> " + r.OutputFile);
            else if (r.Status == TRowStatus::rsError)
                view.Line(r.State + "  " + r.Name + (r.Message.empty() ? "" : ": " + r.Message) + logNote(r.LogFile));
            else if (r.Status == TRowStatus::rsStopped)
                view.Note(r.State + "  " + r.Name +
                          (r.IncompleteFile.empty() ? " (incomplete output removed)"
                                                    : " -> " + r.IncompleteFile + " (incomplete)"));
            else if (verbose && r.Status == TRowStatus::rsRunning && !announced[size_t(Row)]) {
                announced[size_t(Row)] = true;
                view.Line("Started  " + r.Name + " -> " + r.OutputFile);
            }
        };

        int stopSignal = 0;
        if (!run.Rows().empty()) {
            TStopSignals signals;
            run.Start();
            while (!run.Finished()) {
                WaitServingMainThread([&] { return run.Finished() || Interrupted; }, std::chrono::milliseconds(200));
                if (Interrupted && !stopSignal) {
                    stopSignal = Interrupted;
                    view.Line("Stopping... (finishing the outputs; press Ctrl+C again or send another signal to end at once)");
                    run.Stop();
                    WaitServingMainThread([&] { return run.Finished(); }, std::chrono::seconds(30));
                    break;
                }
                view.Draw(run);
            }
            view.Draw(run);
            view.Note("");
        }

        // A job whose output is there already is done: a run started again to continue succeeds.
        bool failed = chunkedFailed || !emptyFolders.empty() ||
                      std::any_of(skipped.begin(), skipped.end(),
                                  [](const TSkippedJob& S) { return S.Kind == TSkipKind::skRefused; });
        if (events) {
            const TRunCounts counts = run.Counts();
            TConversionEvent done;
            done.Kind = TEventKind::ekDone;
            done.FinishedCount = counts.Finished;
            done.FailedCount = counts.Failed;
            done.StoppedCount = counts.Stopped;
            done.SkippedCount = int(skipped.size());
            done.NotStartedCount = counts.NotStarted;
            WriteEvent(done);
            if (stopSignal) return 128 + stopSignal;
            return failed || counts.Finished < int(run.Rows().size()) ? 1 : 0;
        }
        // Summary: file, state, output, time.
        if (quiet) {
            for (const auto& r : run.Rows()) failed = failed || r.Status != TRowStatus::rsFinished;
            if (stopSignal) return 128 + stopSignal;
            return failed ? 1 : 0;
        }
        std::printf("%-32s  %-11s  %-40s  %s\n", "File", "State", "Output", "Time");
        for (const auto& r : run.Rows()) {
            failed = failed || r.Status != TRowStatus::rsFinished;
            const bool ended = r.Status == TRowStatus::rsFinished || r.Status == TRowStatus::rsError ||
                               r.Status == TRowStatus::rsStopped;
            const std::string time = r.Started && ended ? Seconds(r.EndedAt - r.StartedAt) : "-";
            // Only an output that exists is named.
            const std::string output = r.Status == TRowStatus::rsFinished  ? r.OutputFile
                                       : r.Status == TRowStatus::rsStopped && !r.IncompleteFile.empty() ? r.IncompleteFile
                                                                                                        : "-";
            std::printf("%-32s  %-11s  %-40s  %s\n", r.Name.c_str(), r.State.c_str(), output.c_str(), time.c_str());
        }
        for (const auto& s : skipped)
            std::printf("%-32s  %-11s  %-40s  %s\n", std::filesystem::path(s.FileName).filename().c_str(), "Skipped",
                        "-", "-");
        if (stopSignal) return 128 + stopSignal;
        return failed ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessera-cli convert: %s\n", e.what());
        return 1;
    }
}

}  // namespace tessera::cli
