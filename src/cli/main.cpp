// tessera-cli: the command-line front end. Dispatches to one subcommand per file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"

namespace {

struct TCommand {
    const char* Name;
    const char* Summary;
    int (*Run)(const std::vector<std::string>& Args);
};

// One line per subcommand.
const TCommand Commands[] = {
    {"probe", "show the container, video and audio facts of media files", tessera::cli::RunProbeCommand},
    {"engine", "run one conversion with the engine's options: [options] -i IN ... OUT", tessera::cli::RunEngineCommand},
    {"profiles", "list the conversion profiles by display name", tessera::cli::RunProfilesCommand},
    {"convert", "convert files with a profile as the conversion window does", tessera::cli::RunConvertCommand},
    {"worker", "run one conversion task given as JSON on standard input (used by convert)", tessera::cli::RunWorkerCommand},
};

void PrintUsage(std::FILE* Out) {
    std::fprintf(Out,
                 "Usage: tessera-cli COMMAND [OPTIONS] [ARGUMENTS]\n"
                 "\n"
                 "Commands:\n");
    for (const auto& c : Commands) std::fprintf(Out, "  %-10s %s\n", c.Name, c.Summary);
    std::fprintf(Out,
                 "\n"
                 "Run 'tessera-cli COMMAND --help' for a command's options.\n"
                 "The media libraries are loaded from the LibAV folder next to this program, else from the system.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return 0;
    }
    for (const auto& c : Commands)
        if (name == c.Name) return c.Run(std::vector<std::string>(argv + 2, argv + argc));
    std::fprintf(stderr, "tessera-cli: unknown command '%s'\n\n", name.c_str());
    PrintUsage(stderr);
    return 2;
}
