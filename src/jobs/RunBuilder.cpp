#include "RunBuilder.h"

#include "AppInfo.h"
#include "ComponentRunConverter.h"
#include "Options.h"
#include "WorkerRunConverter.h"

namespace tessera {

TRunPlan RunPlanFromOptions(const TOptions& Options) {
    TRunPlan plan;
    plan.Converter = Options.RunInSeparateProcess() ? TConverterKind::ckWorker : TConverterKind::ckInProcess;
    TRunSettings& s = plan.Settings;
    s.LibraryFolder = TAppInfo::GetLibAVFolder().string();
    s.OutputPath = Options.OutputPath();
    s.DestFileExistAction = Options.DestFileExistAction();
    s.SimultaneousConversions = Options.SimultaneousConversions();
    s.CodecThreadsPerConversion = Options.CodecThreadsPerConversion();
    s.KeepIncompleteFiles = Options.KeepIncompleteFiles();
    s.SkipExisting = Options.SkipExistingOutputs();
    s.LogFolder = TAppInfo::GetJobLogFolder().string();
    return plan;
}

TRunConverterSet MakeRunConverter(const TRunPlan& Plan, TEventRelay::TDeliver Deliver) {
    TRunConverterSet set;
    if (Plan.Converter == TConverterKind::ckWorker) {
        TWorkerSettings worker;
        worker.Program = Plan.WorkerProgram.empty() ? TWorkerRunConverter::DefaultProgram() : Plan.WorkerProgram;
        auto converter = std::make_unique<TWorkerRunConverter>(worker);
        if (Deliver) converter->SetDeliver(std::move(Deliver));
        set.Worker = converter.get();
        set.Converter = std::move(converter);
    } else {
        set.Component = std::make_unique<RIRovevIRE>();
        auto converter = std::make_unique<TComponentRunConverter>(*set.Component);
        if (Deliver) converter->SetDeliver(std::move(Deliver));
        set.Converter = std::move(converter);
    }
    return set;
}

}  // namespace tessera
