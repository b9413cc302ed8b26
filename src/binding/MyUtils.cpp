#include "MyUtils.h"

#include <dlfcn.h>

#include <climits>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "EntryPoints.h"

namespace tessera {

namespace fs = std::filesystem;

void* LoadLibraryFromFolder(const std::string& Folder, const std::string& FileName, std::string& ErrorText) {
    void* handle = nullptr;
    const std::string full = Folder + FileName;
    if (!Folder.empty() && FileExists(full))
        handle = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    else
        handle = dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = dlerror();
        ErrorText = err ? err : "unknown error";
    }
    return handle;
}

void ResolveEntryPoint(const std::string& LibraryFileName, void* Handle, const char* EntryName, void** Slot) {
    dlerror();
    void* address = dlsym(Handle, EntryName);
    if (!address) {
        const char* err = dlerror();
        throw std::runtime_error("Load function " + std::string(EntryName) + "@" + LibraryFileName +
                                 " error: " + (err ? err : "symbol has no address"));
    }
    *Slot = address;
}

void SplitAtSeparator(std::string& Text, const std::string& Separator, bool RemoveHead, std::string& Head) {
    const auto pos = Separator.empty() ? std::string::npos : Text.find(Separator);
    if (pos == std::string::npos) {
        Head = Text;
        if (RemoveHead) Text.clear();
        return;
    }
    Head = Text.substr(0, pos);
    if (RemoveHead) Text.erase(0, pos + Separator.size());
}

int64_t GetFileSize64(const fs::path& FileName) {
    std::error_code ec;
    const auto status = fs::status(FileName, ec);
    if (ec || !fs::is_regular_file(status)) return -1;
    const auto size = fs::file_size(FileName, ec);
    return ec ? -1 : int64_t(size);
}

std::string ExtractFilePath(const std::string& FileName) {
    const auto pos = FileName.rfind('/');
    return pos == std::string::npos ? std::string() : FileName.substr(0, pos + 1);
}

std::string ExtractFileName(const std::string& FileName) {
    const auto pos = FileName.rfind('/');
    return pos == std::string::npos ? FileName : FileName.substr(pos + 1);
}

std::string IncludeTrailingPathDelimiter(const std::string& Path) {
    if (!Path.empty() && Path.back() == '/') return Path;
    return Path + '/';
}

bool FileExists(const fs::path& FileName) {
    std::error_code ec;
    const auto status = fs::status(FileName, ec);
    return !ec && fs::exists(status) && !fs::is_directory(status);
}

fs::path ExecutableDir() {
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

double RationalToDouble(AVRational r) { return double(r.num) / double(r.den); }

int ClipInt(int a, int amin, int amax) {
    if (a < amin) return amin;
    if (a > amax) return amax;
    return a;
}

AVRational DoubleToRational(double d, int64_t Max) {
    // NaN and infinity get the library's own answers; finite values too large for a 64-bit numerator
    // reduce like the largest one (to +-Max/1).
    if (std::isnan(d)) return {0, 0};
    if (std::isinf(d)) return {d < 0 ? -1 : 1, 0};
    int exponent = int(std::nearbyint(std::log(std::fabs(d) + 1e-20) / std::log(2.0)));
    if (exponent < 0) exponent = 0;
    int64_t num = d < 0 ? -INT64_MAX : INT64_MAX, den = 1;
    if (exponent <= 61) {
        den = int64_t(1) << (61 - exponent);
        num = int64_t(std::nearbyint(d * double(den) + 0.5));
    }
    AVRational result{0, 1};
    ff::av_reduce(&result.num, &result.den, num, den, Max);
    return result;
}

}  // namespace tessera
