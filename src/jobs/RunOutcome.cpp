#include "RunOutcome.h"

#include <algorithm>
#include <climits>

#include "MOXRSStore.h"

namespace tessera {

std::string RunSummaryText(const TRunCounts& Counts) {
    std::string text = FormatMessage(TMOXRSStore::RunSummaryConvertedFmt(), {std::to_string(Counts.Finished)});
    auto add = [&](int Count, const std::string& Format) {
        if (Count > 0) text += ", " + FormatMessage(Format, {std::to_string(Count)});
    };
    add(Counts.Failed, TMOXRSStore::RunSummaryFailedFmt());
    add(Counts.Stopped, TMOXRSStore::RunSummaryStoppedFmt());
    add(Counts.NotStarted, TMOXRSStore::RunSummaryNotStartedFmt());
    add(Counts.Skipped, TMOXRSStore::RunSummarySkippedFmt());
    return text;
}

std::vector<TJobEntry> JobsInListOrder(const TConversionRun& Run) {
    struct TKeyed {
        int Key;
        TJobEntry Entry;
    };
    std::vector<TKeyed> all;
    for (size_t i = 0; i < Run.Rows().size(); ++i) {
        const int key = Run.Rows()[i].JobIndex;
        all.push_back({key < 0 ? INT_MAX : key, {false, int(i)}});
    }
    for (size_t i = 0; i < Run.Skipped().size(); ++i) {
        const int key = Run.Skipped()[i].JobIndex;
        all.push_back({key < 0 ? INT_MAX : key, {true, int(i)}});
    }
    std::stable_sort(all.begin(), all.end(), [](const TKeyed& A, const TKeyed& B) { return A.Key < B.Key; });
    std::vector<TJobEntry> order;
    for (const auto& k : all) order.push_back(k.Entry);
    return order;
}

}  // namespace tessera
