#include "JobLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace tessera {

namespace {

// Numbers the logs of this process in order, so their names sort by creation within a second.
std::atomic<int> NextSerial{0};

std::string TimeText(const char* Format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, Format, &local);
    return text;
}

// Appends without creating: a file the bound removed stays removed.
bool AppendBytes(const fs::path& File, const std::string& Bytes, bool Create) {
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | (Create ? O_CREAT | O_EXCL : 0);
    const int fd = ::open(File.c_str(), flags, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < Bytes.size()) {
        const ssize_t n = ::write(fd, Bytes.data() + done, Bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    return done == Bytes.size();
}

// Keeps the name readable and inside the folder: no separators, no control characters.
std::string SafeName(std::string Name) {
    for (char& c : Name)
        if (c == '/' || (unsigned char)c < 0x20) c = '_';
    if (Name.size() > 120) Name.resize(120);
    return Name;
}

}  // namespace

TRunLogs::TRunLogs(fs::path Folder, size_t MaxFiles, uintmax_t MaxBytes)
    : FFolder(std::move(Folder)), FMaxFiles(MaxFiles), FMaxBytes(MaxBytes) {
    if (FFolder.empty()) return;
    std::error_code ec;
    fs::create_directories(FFolder, ec);
    if (!fs::is_directory(FFolder, ec)) FFolder.clear();  // no logs rather than a failed run
}

fs::path TRunLogs::Open(int Key, const std::string& SourceFile, const std::string& Header) {
    if (!Enabled()) return {};
    const std::string stamp = TimeText("%Y%m%d-%H%M%S");
    const std::string name = SafeName(fs::path(SourceFile).filename().string());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char serial[32];
        std::snprintf(serial, sizeof serial, "-%d-%06d-", int(::getpid()), NextSerial++);
        const fs::path file = FFolder / (stamp + serial + name + ".log");
        if (AppendBytes(file, Header.empty() || Header.back() == '\n' ? Header : Header + "\n", true)) {
            FFiles[Key] = file;
            return file;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

void TRunLogs::Line(int Key, const std::string& Text) {
    auto it = FFiles.find(Key);
    if (it == FFiles.end()) return;
    std::string line = TimeText("%H:%M:%S ") + Text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    AppendBytes(it->second, line + "\n", false);
}

fs::path TRunLogs::File(int Key) const {
    auto it = FFiles.find(Key);
    return it == FFiles.end() ? fs::path() : it->second;
}

void TRunLogs::Prune() const {
    if (!Enabled()) return;
    struct TEntry {
        fs::path Path;
        uintmax_t Size;
    };
    std::vector<TEntry> logs;
    std::error_code ec;
    for (fs::directory_iterator it(FFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (it->path().extension() != ".log" || !it->is_regular_file(e)) continue;
        logs.push_back({it->path(), it->file_size(e)});
    }
    std::sort(logs.begin(), logs.end(), [](const TEntry& A, const TEntry& B) { return A.Path.filename() < B.Path.filename(); });
    uintmax_t total = 0;
    for (const auto& l : logs) total += l.Size;
    size_t count = logs.size();
    std::vector<fs::path> own;
    for (const auto& [key, file] : FFiles) own.push_back(file.filename());
    std::sort(own.begin(), own.end());
    for (const auto& l : logs) {
        if (count <= FMaxFiles && total <= FMaxBytes) break;
        if (std::binary_search(own.begin(), own.end(), l.Path.filename())) continue;
        std::error_code e;
        fs::remove(l.Path, e);
        --count;
        total -= l.Size;
    }
}

std::string TRunLogs::ReadTail(const fs::path& File, size_t MaxBytes, std::string& Error) {
    std::ifstream in(File, std::ios::binary);
    if (!in) {
        Error = std::strerror(errno ? errno : ENOENT);
        return {};
    }
    in.seekg(0, std::ios::end);
    const auto size = size_t(std::max<std::streamoff>(in.tellg(), 0));
    const size_t from = size > MaxBytes ? size - MaxBytes : 0;
    in.seekg(std::streamoff(from));
    std::string text(size - from, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
    if (from > 0) {
        const size_t lineEnd = text.find('\n');
        text = "[...]\n" + (lineEnd == std::string::npos ? text : text.substr(lineEnd + 1));
    }
    return text;
}

}  // namespace tessera
