// tessera-cli --version [-v]: what a bug report needs to say about this program and its libraries.
#include <cstdio>
#include <filesystem>
#include <string>

#include "AppInfo.h"
#include "CliOptions.h"
#include "FFmpegLoader.h"
#include "ztVersionInfo.h"

namespace tessera::cli {
namespace {

std::string VersionText(int Version) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d", Version >> 16, (Version >> 8) & 0xFF, Version & 0xFF);
    return text;
}

}  // namespace

int PrintVersion(bool Verbose) {
    const TztVersionNumbers v = TztVersionInfo().ProductVersion();
    std::printf("tessera-cli %d.%d.%d (build %d)\n", v.Major, v.Minor, v.Release, v.Build);
    if (!Verbose) return 0;

    std::error_code ec;
    const std::filesystem::path libraryFolder = TAppInfo::GetLibAVFolder();
    std::printf("program         %s\n", TAppInfo::GetAppFolder().c_str());
    std::printf("profiles        %s\n", TAppInfo::GetProfilesFolder().c_str());
    std::printf("settings        %s\n", TAppInfo::GetOptionsFile().c_str());
    std::printf("library folder  %s%s\n", libraryFolder.c_str(),
                std::filesystem::is_directory(libraryFolder, ec) ? "" : " (absent: the system's libraries are used)");

    // Every library on its own, so one that is missing does not hide the others.
    TFFmpegLoader& loader = FFLoader();
    loader.SetLibraryPath(libraryFolder.string());
    for (TLibraryKind kind : TFFmpegLoader::LoadOrder()) {
        const std::string name = "lib" + std::string(TFFmpegLoader::Item(kind).Name);
        if (!loader.LoadLibrary(kind)) {
            std::printf("%-15s not loaded: %s\n", name.c_str(), loader.GetLastErrMsg().c_str());
            continue;
        }
        const int version = loader.GetLoadedVersion(kind);
        std::printf("%-15s %-9s %s\n", name.c_str(), version < 0 ? "-" : VersionText(version).c_str(),
                    loader.GetLoadedFileName(kind).c_str());
    }
    return 0;
}

}  // namespace tessera::cli
