// Frame hook modules: loading, Configure, Process in list order, Release; the modules that miss an
// entry point; the vhook option.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "FrameHook.h"
#include "OptionsTestUtils.h"

using namespace tessera;
using namespace tessera::test;

namespace {

class FrameHooks : public ::testing::Test {
protected:
    void SetUp() override { LoadEngineLibraries(); }
};

// A 16x16 yuv420p picture of zeros.
struct TPicture {
    std::vector<uint8_t> Y = std::vector<uint8_t>(16 * 16), U = std::vector<uint8_t>(8 * 8), V = std::vector<uint8_t>(8 * 8);
    TFramePicture Pict{{Y.data(), U.data(), V.data(), nullptr}, {16, 8, 8, 0}};
};

TEST_F(FrameHooks, DrawboxDrawsInListOrderAndIsReleased) {
    TFrameHookList List;
    ASSERT_EQ(AddFrameHook(List, {TESSERA_DRAWBOX_HOOK, "x=2", "y=2", "w=4", "h=4", "color=0xFFFFFF"}), 0);
    // The second box overlaps the first one and is drawn after it.
    ASSERT_EQ(AddFrameHook(List, {TESSERA_DRAWBOX_HOOK, "x=4", "y=4", "w=20", "h=20", "color=0x000000"}), 0);
    EXPECT_EQ(List.Count(), 2);
    TPicture P;
    ProcessFrameHooks(List, &P.Pict, AV_PIX_FMT_YUV420P, 16, 16, 0);
    EXPECT_EQ(P.Y[2 * 16 + 2], 235);    // white box
    EXPECT_EQ(P.Y[3 * 16 + 3], 235);
    EXPECT_EQ(P.Y[4 * 16 + 4], 16);     // black box over it
    EXPECT_EQ(P.Y[15 * 16 + 15], 16);   // clipped to the picture
    EXPECT_EQ(P.Y[0], 0);               // outside both
    EXPECT_EQ(P.U[1 * 8 + 1], 128);
    ReleaseFrameHooks(List);
    EXPECT_TRUE(List.Empty());
}

TEST_F(FrameHooks, RefusedModules) {
    struct TCase {
        std::vector<std::string> Args;
        int Result;
        std::string Logged;
    };
    const TCase Cases[] = {
        {{}, -2, ""},
        {{"/nonexistent/hook.so"}, -1, "/nonexistent/hook.so"},
        {{TESSERA_NOPROCESS_HOOK}, -2, "Failed to find Process entrypoint in " TESSERA_NOPROCESS_HOOK},
        {{TESSERA_NOCONFIGURE_HOOK, "x=1"}, -2, "Failed to find Configure entrypoint in " TESSERA_NOCONFIGURE_HOOK},
        {{TESSERA_DRAWBOX_HOOK, "bogus"}, -22, "Failed to Configure " TESSERA_DRAWBOX_HOOK},
        {{TESSERA_DRAWBOX_HOOK, "w=-3"}, -22, "Failed to Configure " TESSERA_DRAWBOX_HOOK},
    };
    for (const auto& C : Cases) {
        TLibraryLog Log;
        TFrameHookList List;
        EXPECT_EQ(AddFrameHook(List, C.Args), C.Result) << (C.Args.empty() ? "" : C.Args.back());
        EXPECT_TRUE(List.Empty());
        if (!C.Logged.empty()) {
            EXPECT_TRUE(Log.Contains(C.Logged)) << C.Logged;
        }
    }
}

TEST_F(FrameHooks, ModuleWithoutConfigureRunsWithoutArguments) {
    TFrameHookList List;
    ASSERT_EQ(AddFrameHook(List, {TESSERA_NOCONFIGURE_HOOK}), 0);
    ASSERT_EQ(AddFrameHook(List, {TESSERA_NOCONFIGURE_HOOK}), 0);
    TPicture P;
    ProcessFrameHooks(List, &P.Pict, AV_PIX_FMT_YUV420P, 16, 16, 40000);
    // Both entries share the one loaded module (and its counter).
    void* Module = dlopen(TESSERA_NOCONFIGURE_HOOK, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(Module, nullptr);
    auto Calls = reinterpret_cast<int (*)()>(dlsym(Module, "ProcessCalls"));
    ASSERT_NE(Calls, nullptr);
    EXPECT_EQ(Calls(), 2);
    dlclose(Module);
}

TEST_F(FrameHooks, VhookOptionSplitsItsWords) {
    TTestOptions Opts;
    EXPECT_FALSE(Opts.UsingFrameHooks);
    Opts.ParseOption("vhook", std::string(TESSERA_DRAWBOX_HOOK) + "  x=0 y=0\tw=2 h=2");
    Opts.ParseOption("vhook", std::string(TESSERA_DRAWBOX_HOOK) + "|x=8|y=8|w=2|h=2|color=0x000000");
    EXPECT_TRUE(Opts.UsingFrameHooks);
    ASSERT_EQ(Opts.FrameHooks.Count(), 2);
    TPicture P;
    ProcessFrameHooks(Opts.FrameHooks, &P.Pict, AV_PIX_FMT_YUV420P, 16, 16, 0);
    EXPECT_EQ(P.Y[0], 235);
    EXPECT_EQ(P.Y[8 * 16 + 8], 16);
    EXPECT_EQ(P.Y[4 * 16 + 4], 0);
    // A word that Configure refuses (blanks split "color= 1" into two words).
    EXPECT_THROW(Opts.ParseOption("vhook", std::string(TESSERA_DRAWBOX_HOOK) + " color= 1"), FFmpegException);
    EXPECT_EQ(Opts.FrameHooks.Count(), 2);
}

}  // namespace
