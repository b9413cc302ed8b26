// tessera-cli join [--output DIR] [-q|-v]
//
// Assembles every output in DIR's chunk area (made by 'convert --chunk K/N') whose chunks are all
// present, by stream copy, and removes its chunks. An output with a missing or damaged chunk is
// refused with the chunk's name and keeps its chunks, so a join run again after the missing chunk
// is encoded finishes it; outputs joined before are gone from the area, so nothing is done twice.
// Exit status: 0 every output joined (or none to join), 1 an output was refused, 2 bad command line.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ChunkArea.h"
#include "CliOptions.h"
#include "Commands.h"
#include "Options.h"
#include "RunBuilder.h"

namespace tessera::cli {

namespace {
void PrintJoinUsage(std::FILE* Out) {
    std::fprintf(Out,
                 "Usage: tessera-cli join [--output DIR] [-q | -v]\n"
                 "\n"
                 "Joins the outputs whose chunks ('tessera-cli convert --chunk K/N') are all in the\n"
                 "output folder's chunk area, and removes their chunks. An output with a missing or\n"
                 "damaged chunk is named and left for a later join.\n"
                 "\n"
                 "  -o, --output DIR  the output folder (default: the program's output folder setting)\n"
                 "  -q, --quiet       print only errors\n"
                 "  -v, --verbose     also print each output as it starts\n"
                 "  -h, --help        this text\n");
}
}  // namespace

int RunJoinCommand(const std::vector<std::string>& Args) {
    const TRunPlan plan = RunPlanFromOptions(TOptions::Instance());
    std::string outputDir = plan.Settings.OutputPath;
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& a = Args[i];
        if (a == "-h" || a == "--help") {
            PrintJoinUsage(stdout);
            return 0;
        } else if (a == "-o" || a == "--output" || a.rfind("--output=", 0) == 0) {
            if (a.rfind("--output=", 0) == 0) {
                outputDir = a.substr(9);
            } else if (i + 1 < Args.size()) {
                outputDir = Args[++i];
            } else {
                outputDir.clear();
            }
            if (outputDir.empty()) {
                std::fprintf(stderr, "tessera-cli join: --output needs a value\n");
                return 2;
            }
        } else if (a == "-q" || a == "--quiet" || a == "-v" || a == "--verbose") {
            SetVerbosity(a == "-q" || a == "--quiet" ? TVerbosity::vbQuiet : TVerbosity::vbVerbose);
        } else {
            std::fprintf(stderr, "tessera-cli join: unknown argument '%s'\n\n", a.c_str());
            PrintJoinUsage(stderr);
            return 2;
        }
    }
    const std::filesystem::path areas = ChunkAreasFolder(std::filesystem::absolute(outputDir).lexically_normal());
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(areas, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec)) found.push_back(it->path());
    std::sort(found.begin(), found.end());
    const bool quiet = Verbosity() == TVerbosity::vbQuiet, verbose = Verbosity() == TVerbosity::vbVerbose;
    if (found.empty() && !quiet) std::fprintf(stderr, "Nothing to join in %s\n", areas.parent_path().c_str());
    bool failed = false;
    for (const auto& area : found) {
        const std::string name = area.filename().string();
        if (verbose) std::fprintf(stderr, "Joining  %s\n", name.c_str());
        std::string error;
        if (JoinChunkArea(area, plan.Settings.LibraryFolder, false, error)) {
            if (!quiet) std::fprintf(stderr, "Joined   %s\n", (areas.parent_path() / name).c_str());
        } else {
            failed = true;
            std::fprintf(stderr, "Error    %s: %s\n", name.c_str(), error.c_str());
        }
    }
    return failed ? 1 : 0;
}

}  // namespace tessera::cli
