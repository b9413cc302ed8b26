// Fuzz entry for the profile reader: any bytes, read as a profile text and as a profile file in a
// folder, must never crash and never yield a listed profile with an empty Name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Profile.h"

namespace {

// A folder of this process for the file form, removed at exit.
struct TFuzzFolder {
    std::filesystem::path Path =
        std::filesystem::temp_directory_path() / ("tessera-profile-fuzz-" + std::to_string(::getpid()));
    TFuzzFolder() { std::filesystem::create_directories(Path); }
    ~TFuzzFolder() {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
};

const std::filesystem::path& Folder() {
    static const TFuzzFolder folder;
    return folder.Path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string text(reinterpret_cast<const char*>(Data), Size);
    tessera::TProfile p;
    try {
        tessera::TXmlSerializer::LoadFromString(p, text);
        // Whatever was read writes back and reads again to the same values.
        tessera::TProfile again;
        tessera::TXmlSerializer::LoadFromString(again, tessera::TXmlSerializer::SaveToString(p));
        if (tessera::TXmlSerializer::SaveToString(again) != tessera::TXmlSerializer::SaveToString(p)) std::abort();
    } catch (const tessera::EXmlSerializerError&) {
    }

    {
        std::ofstream f(Folder() / "p.xml", std::ios::binary | std::ios::trunc);
        f.write(text.data(), std::streamsize(text.size()));
    }
    tessera::TProfileList list;
    list.LoadFromFolder(Folder(), true);
    for (int i = 0; i < list.Count(); ++i)
        if (list.Items(i)->Name().empty()) std::abort();
    return 0;
}
