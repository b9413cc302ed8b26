// tessera-cli: the command-line front end. Dispatches to one subcommand per file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CliOptions.h"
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
    {"join", "join the outputs whose chunks (convert --chunk K/N) are all there", tessera::cli::RunJoinCommand},
    {"worker", "run one conversion task given as JSON on standard input (used by convert)", tessera::cli::RunWorkerCommand},
};

void PrintUsage(std::FILE* Out) {
    std::fprintf(Out,
                 "Usage: tessera-cli [-q | -v] COMMAND [OPTIONS] [ARGUMENTS]\n"
                 "       tessera-cli --version [-v]\n"
                 "\n"
                 "Commands:\n");
    for (const auto& c : Commands) std::fprintf(Out, "  %-10s %s\n", c.Name, c.Summary);
    std::fprintf(Out,
                 "\n"
                 "Options:\n"
                 "  -q, --quiet    print only errors\n"
                 "  -v, --verbose  print more (with --version: the loaded libraries and the folders)\n"
                 "  --version      print the version\n"
                 "  -h, --help     this text\n"
                 "\n"
                 "Options take their value as the next word or after '=' (--output=DIR).\n"
                 "Run 'tessera-cli COMMAND --help' for a command's options.\n"
                 "The media libraries are loaded from the LibAV folder next to this program, else from the system.\n");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tessera::cli;
    // Options before the command: -q, -v, --version, --help.
    int at = 1;
    bool version = false;
    for (; at < argc && argv[at][0] == '-'; ++at) {
        const std::string a = argv[at];
        if (a == "--help" || a == "-h") {
            PrintUsage(stdout);
            return 0;
        } else if (a == "--version" || a == "-V") {
            version = true;
        } else if (a == "-q" || a == "--quiet") {
            SetVerbosity(TVerbosity::vbQuiet);
        } else if (a == "-v" || a == "--verbose") {
            SetVerbosity(TVerbosity::vbVerbose);
        } else {
            std::fprintf(stderr, "tessera-cli: unknown option '%s'\n\n", a.c_str());
            PrintUsage(stderr);
            return 2;
        }
    }
    if (version) {
        if (at < argc) {
            std::fprintf(stderr, "tessera-cli: --version takes no command\n");
            return 2;
        }
        return PrintVersion(Verbosity() == TVerbosity::vbVerbose);
    }
    if (at >= argc) {
        PrintUsage(stderr);
        return 2;
    }
    const std::string name = argv[at];
    if (name == "help") {
        PrintUsage(stdout);
        return 0;
    }
    for (const auto& c : Commands)
        if (name == c.Name) return c.Run(SplitLongOptions(std::vector<std::string>(argv + at + 1, argv + argc)));
    std::fprintf(stderr, "tessera-cli: unknown command '%s'\n\n", name.c_str());
    PrintUsage(stderr);
    return 2;
}
