#pragma once
// What a run did to every job of its list, for the run window: the jobs in list order (a task row or
// a refused job each) and the summary line of the run's counts (TConversionRun::Counts).
//
// Threading: the run's owner thread (they read the run).
#include <string>
#include <vector>

#include "ConversionRun.h"

namespace tessera {

// "Converted: 3, failed: 1, skipped: 1" in the current language: the converted count always, the
// others when not 0. Worded with a label per count, so no language needs a plural form.
std::string RunSummaryText(const TRunCounts& Counts);

// One job of the list: a task row of the run, or a job it refused.
struct TJobEntry {
    bool Skipped = false;
    int Index = 0;  // into Rows() or Skipped()
};

// Every job in list order: rows and refused jobs merged by their job index (jobs without one last).
std::vector<TJobEntry> JobsInListOrder(const TConversionRun& Run);

}  // namespace tessera
