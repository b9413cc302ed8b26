#pragma once
// Many copies of a few small fixtures in a temporary folder, removed at exit: the probe benchmarks'
// files.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Fixtures.h"

namespace tessera::bench {

struct TProbeFileSet {
    std::filesystem::path Folder;
    std::vector<std::string> Files;

    TProbeFileSet(const std::string& Tag, int Count) {
        namespace fx = tessera::fixtures;
        const std::string_view sources[] = {fx::H264AacMp4.Name, fx::TaggedMp3.Name, fx::AudioOnlyM4a.Name,
                                            fx::VfrMkv.Name, fx::Mpeg4Mp3Avi.Name};
        Folder = std::filesystem::temp_directory_path() / (Tag + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(Folder);
        for (int i = 0; i < Count; ++i) {
            const auto source = sources[i % std::size(sources)];
            const std::filesystem::path target = Folder / (std::to_string(i) + "_" + std::string(source));
            std::filesystem::copy_file(fx::Path(source), target, std::filesystem::copy_options::overwrite_existing);
            Files.push_back(target.string());
        }
    }
    ~TProbeFileSet() {
        std::error_code ec;
        std::filesystem::remove_all(Folder, ec);
    }
};

}  // namespace tessera::bench
