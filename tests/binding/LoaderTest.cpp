#include <gtest/gtest.h>

#include "EntryPoints.h"
#include "FFmpegLoader.h"

using namespace tessera;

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
