// The run both front ends build: the options' plan and the converter each kind makes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "ConversionEvents.h"
#include "Options.h"
#include "RunBuilder.h"
#include "TempDir.h"
#include "WorkerRunConverter.h"

using namespace tessera;
using tessera::testing::TTempDir;

namespace {

// Sets an environment variable for the scope and puts the old value back.
class TScopedEnv {
public:
    TScopedEnv(const char* Name, const std::string& Value) : FName(Name) {
        if (const char* old = std::getenv(Name)) FOld = old;
        ::setenv(Name, Value.c_str(), 1);
    }
    ~TScopedEnv() {
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
    }

private:
    const char* FName;
    std::optional<std::string> FOld;
};

}  // namespace

TEST(RunBuilder, ThePlanFollowsTheOptionsAndMakesItsConverter) {
    TTempDir home;
    const TScopedEnv config("XDG_CONFIG_HOME", (home.Path() / "config").string());
    const TScopedEnv state("XDG_STATE_HOME", (home.Path() / "state").string());
    struct TCase {
        bool Separate;
        int Simultaneous, CodecThreads;
        bool KeepIncomplete, SkipExisting;
        int ExistAction;
    };
    const TCase cases[] = {
        {true, 0, 0, true, false, deaRename},
        {false, 3, 2, false, true, deaOverwrite},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Separate ? "worker processes" : "in process");
        TOptions& o = TOptions::Instance();
        ASSERT_TRUE(o.SetRunInSeparateProcess(c.Separate));
        ASSERT_TRUE(o.SetSimultaneousConversions(c.Simultaneous));
        ASSERT_TRUE(o.SetCodecThreadsPerConversion(c.CodecThreads));
        ASSERT_TRUE(o.SetKeepIncompleteFiles(c.KeepIncomplete));
        ASSERT_TRUE(o.SetSkipExistingOutputs(c.SkipExisting));
        ASSERT_TRUE(o.SetDestFileExistAction(c.ExistAction));
        ASSERT_TRUE(o.SetOutputPath((home.Path() / "out").string()));

        const TRunPlan plan = RunPlanFromOptions(o);
        EXPECT_EQ(plan.Converter, c.Separate ? TConverterKind::ckWorker : TConverterKind::ckInProcess);
        const TRunSettings& s = plan.Settings;
        EXPECT_EQ(s.SimultaneousConversions, c.Simultaneous);
        EXPECT_EQ(s.CodecThreadsPerConversion, c.CodecThreads);
        EXPECT_EQ(s.KeepIncompleteFiles, c.KeepIncomplete);
        EXPECT_EQ(s.SkipExisting, c.SkipExisting);
        EXPECT_EQ(s.DestFileExistAction, c.ExistAction);
        EXPECT_EQ(s.OutputPath, o.OutputPath());
        EXPECT_NE(s.OutputPath.find("out"), std::string::npos);
        EXPECT_EQ(s.LogFolder.rfind((home.Path() / "state").string(), 0), 0u) << s.LogFolder;
        EXPECT_FALSE(s.LibraryFolder.empty());

        // The converter of the kind, its events handed over through the given delivery.
        int delivered = 0;
        TRunConverterSet set = MakeRunConverter(plan, [&](const std::function<void()>& Call) {
            ++delivered;
            Call();
        });
        ASSERT_TRUE(set.Converter);
        EXPECT_EQ(set.Worker != nullptr, c.Separate);
        EXPECT_EQ(set.Component != nullptr, !c.Separate);
        if (set.Worker) {
            EXPECT_EQ(static_cast<IRunConverter*>(set.Worker), set.Converter.get());
        }
        if (set.Component) {
            std::optional<TConversionEvent> ended;
            set.Converter->SetEventSink([&](const TConversionEvent& E) { ended = E; });
            set.Component->OnTerminate(0, true, false, "");
            EXPECT_EQ(delivered, 1);
            ASSERT_TRUE(ended);
            EXPECT_EQ(ended->Kind, TEventKind::ekEnd);
            EXPECT_TRUE(ended->Finished);
        }
    }
}
