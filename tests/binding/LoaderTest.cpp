#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "BindingTestUtils.h"
#include "EntryPoints.h"
#include "FFmpegLoader.h"

using namespace tessera;
using tessera::test::TTempDir;
namespace fs = std::filesystem;

namespace {

const fs::path SystemLibDir = "/usr/lib/x86_64-linux-gnu";

// The file the code at Address was loaded from.
std::string ModuleOf(const void* Address) {
    Dl_info info{};
    if (!Address || !dladdr(Address, &info) || !info.dli_fname) return "";
    return info.dli_fname;
}

// Every kind of Kinds is unloaded and all its entry-point variables are empty.
void ExpectNothingLoaded(TLibraryKinds Kinds) {
    for (int i = 0; i < LibraryKindCount; ++i) {
        const auto kind = TLibraryKind(i);
        if (!Kinds.Contains(kind)) continue;
        EXPECT_FALSE(FFLoader().IsLoaded(kind)) << "kind " << i;
        const auto list = EntryPointsOf(kind);
        for (int j = 0; j < list.Count; ++j) EXPECT_EQ(*list.Items[j].Slot, nullptr) << list.Items[j].Symbol;
    }
    EXPECT_FALSE(FFLoader().AllLoaded(Kinds));
}

// A library folder holding a copy of the system's libswscale.
void CopySystemSwScale(const fs::path& Folder) {
    fs::copy_file(SystemLibDir / "libswscale.so.6", Folder / "libswscale.so.6");
}

}  // namespace

TEST(Loader, BindsEveryClientSetFromTheSystem) {
    auto& loader = FFLoader();
    ASSERT_TRUE(loader.Load(EngineLibraries | PlayerLibraries | TLibraryKinds{lkAVDevice}))
        << loader.GetLastErrMsg();
    for (int i = 0; i < LibraryKindCount; ++i) {
        const auto list = EntryPointsOf(TLibraryKind(i));
        for (int j = 0; j < list.Count; ++j) EXPECT_NE(*list.Items[j].Slot, nullptr) << list.Items[j].Symbol;
    }
    loader.Unload(EngineLibraries | PlayerLibraries | TLibraryKinds{lkAVDevice});
    EXPECT_EQ(ff::avcodec_open2, nullptr);
    EXPECT_FALSE(loader.IsLoaded(lkAVCodec));
}

TEST(Loader, LibraryFileNamesFollowTheInstalledGeneration) {
    const struct {
        TLibraryKind Kind;
        const char* Name;
    } rows[] = {
        {lkAVUtil, "libavutil.so.57"},     {lkSwResample, "libswresample.so.4"}, {lkSwScale, "libswscale.so.6"},
        {lkPostProc, "libpostproc.so.56"}, {lkAVCodec, "libavcodec.so.59"},     {lkAVFormat, "libavformat.so.59"},
        {lkAVFilter, "libavfilter.so.8"},  {lkAVDevice, "libavdevice.so.59"},   {lkSDL, "libSDL2-2.0.so.0"},
        {lkMyUtil, "libc.so.6"},
    };
    for (const auto& row : rows) EXPECT_EQ(FFLoader().GetLibraryFileName(row.Kind), row.Name);
}

// A library that is in neither the folder nor the system, and one that is no library at all: the
// message names the folder and file tried, and the members loaded before are unloaded again.
TEST(Loader, FailedLibraryNamesFolderAndFileAndUnloadsTheSet) {
    TTempDir dir;
    const std::string folder = dir.Path().string() + "/";
    tessera::test::WriteFile(dir / "libswscale.so.6", "not a shared object");
    const struct {
        std::string FileName;  // override for swscale, empty = composed name
        std::string Message;
    } rows[] = {
        {"libswscale-absent.so.6", "Load library " + folder +
                                       "libswscale-absent.so.6 error: libswscale-absent.so.6: cannot open shared "
                                       "object file: No such file or directory"},
        {"", "Load library " + folder + "libswscale.so.6 error: " + folder + "libswscale.so.6: "},
    };
    auto& loader = FFLoader();
    loader.SetLibraryPath(dir.Path().string());
    for (const auto& row : rows) {
        loader.SetLibraryFileName(lkSwScale, row.FileName);
        EXPECT_FALSE(loader.Load(ProbeLibraries));
        EXPECT_EQ(loader.GetLastErrMsg().substr(0, row.Message.size()), row.Message);
        ExpectNothingLoaded(ProbeLibraries);
    }
}

// The stand-in libswscale of the test folder lacks sws_scale: the library is not used at all.
TEST(Loader, MissingEntryPointFailsTheWholeSet) {
    const std::string folder = TESSERA_FAKE_LIBAV_DIR;
    const std::string fake = folder + "/libswscale.so.6";
    ASSERT_TRUE(fs::exists(fake));
    auto& loader = FFLoader();
    loader.SetLibraryPath(folder);
    EXPECT_FALSE(loader.Load(ProbeLibraries));
    EXPECT_EQ(loader.GetLastErrMsg(),
              "Load function sws_scale@libswscale.so.6 error: " + fake + ": undefined symbol: sws_scale");
    ExpectNothingLoaded(ProbeLibraries);
    EXPECT_EQ(dlopen(fake.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the stand-in is still mapped";
}

// A library of another major version than the headers describe is refused like a missing one.
TEST(Loader, WrongMajorVersionFailsTheWholeSet) {
    const std::string folder = TESSERA_OLD_LIBAV_DIR;
    auto& loader = FFLoader();
    loader.SetLibraryPath(folder);
    EXPECT_FALSE(loader.Load(ProbeLibraries));
    EXPECT_EQ(loader.GetLastErrMsg(), "Library libswscale.so.6 has major version 5, this program was built for version 6");
    ExpectNothingLoaded(ProbeLibraries);
}

// The folder is searched first (with or without a trailing delimiter); what it lacks comes from the
// system's default search.
class LoaderFolder : public ::testing::TestWithParam<bool> {};

TEST_P(LoaderFolder, PrefersTheLibraryFolderToTheSystem) {
    TTempDir dir;
    CopySystemSwScale(dir.Path());
    auto& loader = FFLoader();
    loader.SetLibraryPath(dir.Path().string() + (GetParam() ? "/" : ""));
    ASSERT_TRUE(loader.Load(ProbeLibraries)) << loader.GetLastErrMsg();
    EXPECT_TRUE(fs::equivalent(ModuleOf(reinterpret_cast<void*>(ff::sws_scale)), dir / "libswscale.so.6"));
    EXPECT_TRUE(fs::equivalent(ModuleOf(reinterpret_cast<void*>(ff::av_log)), SystemLibDir / "libavutil.so.57"));
    EXPECT_EQ(ff::swscale_version() >> 16, unsigned(LIBSWSCALE_VERSION_MAJOR));
}

INSTANTIATE_TEST_SUITE_P(TrailingDelimiter, LoaderFolder, ::testing::Bool());

// The libraries the probe loaded are kept as they are; removing the folder's copy of swscale shows that
// it was not opened again.
TEST(Loader, PlayerSetAfterProbeSetLoadsOnlySDL) {
    TTempDir dir;
    CopySystemSwScale(dir.Path());
    auto& loader = FFLoader();
    loader.SetLibraryPath(dir.Path().string());
    ASSERT_TRUE(loader.Load(ProbeLibraries)) << loader.GetLastErrMsg();
    const auto decoderLookup = ff::avcodec_find_decoder;
    const std::string swscaleModule = ModuleOf(reinterpret_cast<void*>(ff::sws_scale));
    EXPECT_FALSE(loader.IsLoaded(lkSDL));
    fs::remove(dir / "libswscale.so.6");

    ASSERT_TRUE(loader.Load(PlayerLibraries)) << loader.GetLastErrMsg();
    EXPECT_TRUE(loader.IsLoaded(lkSDL));
    EXPECT_NE(ff::SDL_Init, nullptr);
    EXPECT_EQ(ff::avcodec_find_decoder, decoderLookup);
    EXPECT_EQ(ModuleOf(reinterpret_cast<void*>(ff::sws_scale)), swscaleModule);
}

TEST(Loader, FailingSDLUnloadsTheProbeLibrariesToo) {
    auto& loader = FFLoader();
    ASSERT_TRUE(loader.Load(ProbeLibraries)) << loader.GetLastErrMsg();
    loader.SetLibraryFileName(lkSDL, "libSDL2-absent.so.0");
    EXPECT_FALSE(loader.Load(PlayerLibraries));
    EXPECT_EQ(loader.GetLastErrMsg(),
              "Load library libSDL2-absent.so.0 error: libSDL2-absent.so.0: cannot open shared object file: No "
              "such file or directory");
    ExpectNothingLoaded(PlayerLibraries);
}

// A client using libraries (a running task, an open probe file, a playback) keeps them bound
// through an unload another client asks for, here by a failing load of the player set: the unload
// takes effect when the last use ends.
TEST(Loader, AnUnloadWaitsForTheLastUseOfALibrary) {
    auto& loader = FFLoader();
    ASSERT_TRUE(loader.Load(ProbeLibraries)) << loader.GetLastErrMsg();
    const auto decoderLookup = ff::avcodec_find_decoder;
    {
        const TLibraryUse task(EngineLibraries);
        {
            const TLibraryUse probe(TLibraryKinds{lkAVCodec});
            loader.SetLibraryFileName(lkSDL, "libSDL2-absent.so.0");
            EXPECT_FALSE(loader.Load(PlayerLibraries));
            loader.SetLibraryFileName(lkSDL, "");
            EXPECT_EQ(loader.UseCount(lkAVCodec), 2);
        }
        EXPECT_TRUE(loader.AllLoaded(ProbeLibraries));
        EXPECT_EQ(ff::avcodec_find_decoder, decoderLookup);
        EXPECT_TRUE(loader.UnloadWaiting(lkAVCodec));
        EXPECT_FALSE(loader.IsLoaded(lkSDL));  // in use by no one: gone at once
    }
    EXPECT_EQ(loader.UseCount(lkAVCodec), 0);
    ExpectNothingLoaded(PlayerLibraries);
}

// A load that wants a library again before its waiting unload took effect keeps it.
TEST(Loader, ALoadCancelsAWaitingUnload) {
    auto& loader = FFLoader();
    ASSERT_TRUE(loader.Load(ProbeLibraries)) << loader.GetLastErrMsg();
    {
        const TLibraryUse use(ProbeLibraries);
        loader.Unload(ProbeLibraries);
        EXPECT_TRUE(loader.UnloadWaiting(lkAVFormat));
        EXPECT_TRUE(loader.Load(ProbeLibraries));
        EXPECT_FALSE(loader.UnloadWaiting(lkAVFormat));
    }
    EXPECT_TRUE(loader.AllLoaded(ProbeLibraries));
    EXPECT_NE(ff::avformat_open_input, nullptr);
    loader.Unload(ProbeLibraries);
    ExpectNothingLoaded(ProbeLibraries);
}

namespace {

// DT_NEEDED names of an ELF executable (a file with a program interpreter); false when File is none.
bool NeededLibraries(const fs::path& File, std::vector<std::string>& Needed) {
    std::ifstream in(File, std::ios::binary);
    Elf64_Ehdr header{};
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) return false;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return false;
    if (header.e_type != ET_EXEC && header.e_type != ET_DYN) return false;
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    in.seekg(std::streamoff(header.e_phoff));
    in.read(reinterpret_cast<char*>(segments.data()), std::streamsize(segments.size() * sizeof(Elf64_Phdr)));
    if (!in) return false;
    bool executable = false;
    for (const auto& segment : segments) executable = executable || segment.p_type == PT_INTERP;
    if (!executable) return false;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    in.seekg(std::streamoff(header.e_shoff));
    in.read(reinterpret_cast<char*>(sections.data()), std::streamsize(sections.size() * sizeof(Elf64_Shdr)));
    if (!in) return false;
    for (const auto& section : sections) {
        if (section.sh_type != SHT_DYNAMIC || section.sh_link >= sections.size()) continue;
        const auto& strings = sections[section.sh_link];
        std::string table(strings.sh_size, '\0');
        in.seekg(std::streamoff(strings.sh_offset));
        in.read(table.data(), std::streamsize(table.size()));
        std::vector<Elf64_Dyn> entries(section.sh_size / sizeof(Elf64_Dyn));
        in.seekg(std::streamoff(section.sh_offset));
        in.read(reinterpret_cast<char*>(entries.data()), std::streamsize(entries.size() * sizeof(Elf64_Dyn)));
        if (!in) return false;
        for (const auto& entry : entries)
            if (entry.d_tag == DT_NEEDED && entry.d_un.d_val < table.size()) Needed.push_back(table.c_str() + entry.d_un.d_val);
    }
    return true;
}

}  // namespace

// The media libraries and SDL are opened at run time only: no program of the build may need them.
TEST(Loader, NoBuiltProgramLinksTheMediaLibraries) {
    const fs::path build = TESSERA_BUILD_DIR;
    std::vector<fs::path> programs;
    for (const char* sub : {"bin", "tests"}) {
        if (!fs::exists(build / sub)) continue;
        for (auto it = fs::recursive_directory_iterator(build / sub); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_directory() && it->path().filename() == "CMakeFiles") it.disable_recursion_pending();
            else if (it->is_regular_file() && (it->status().permissions() & fs::perms::owner_exec) != fs::perms::none)
                programs.push_back(it->path());
        }
    }
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    bool sawSelf = false;
    for (const auto& program : programs) {
        std::vector<std::string> needed;
        if (!NeededLibraries(program, needed)) continue;
        sawSelf = sawSelf || program.filename() == self;
        for (const auto& name : needed) {
            for (const char* forbidden : {"libav", "libsw", "libpostproc", "libSDL2"})
                EXPECT_NE(name.rfind(forbidden, 0), 0u) << program << " needs " << name;
        }
    }
    EXPECT_TRUE(sawSelf) << "the test binary itself was not among the programs checked";
}
