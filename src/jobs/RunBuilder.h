#pragma once
// One place that turns the user's options and a front end's own choices into a run: which converter
// (worker processes or the component in this process), conversions at once and codec threads each,
// the library and output folders, the job logs, and what becomes of outputs (an existing name, an
// existing output, a stopped conversion). The run window and `tessera-cli convert` both start from
// RunPlanFromOptions, change what their user chose for this run, and make the converter with
// MakeRunConverter.
//
// Failures: none here; the run reports what it refuses (ConversionRun.h), a worker program that
// cannot be started ends its tasks with the reason (WorkerRunConverter.h).
#include <memory>
#include <string>

#include "ConversionRun.h"
#include "EventRelay.h"
#include "FFmpegVCL.h"

namespace tessera {

class TOptions;
class TWorkerRunConverter;

enum class TConverterKind { ckWorker, ckInProcess };

struct TRunPlan {
    TConverterKind Converter = TConverterKind::ckWorker;
    std::string WorkerProgram;  // worker runs: "" is `tessera-cli` beside the running executable
    TRunSettings Settings;
};

// The run the options describe: the converter (RunInSeparateProcess), the library folder, the
// output folder and existing-name action, conversions at once and codec threads, incomplete files
// kept, existing outputs skipped, and a log per job in the program's job log folder.
TRunPlan RunPlanFromOptions(const TOptions& Options);

// A plan's converter with what it drives. Members in destruction order: the converter goes before
// the component it drives.
struct TRunConverterSet {
    std::unique_ptr<RIRovevIRE> Component;     // in-process runs
    std::unique_ptr<IRunConverter> Converter;  // the run's converter
    TWorkerRunConverter* Worker = nullptr;     // worker runs: Converter as such
};

// Deliver: how the converter's events reach the run's owner thread (CallInMainThread when empty).
TRunConverterSet MakeRunConverter(const TRunPlan& Plan, TEventRelay::TDeliver Deliver = {});

}  // namespace tessera
