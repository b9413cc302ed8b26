#include "CliOptions.h"

#include <atomic>

namespace tessera::cli {
namespace {

std::atomic<TVerbosity> Level{TVerbosity::vbNormal};

}  // namespace

TVerbosity Verbosity() { return Level.load(); }
void SetVerbosity(TVerbosity Value) { Level = Value; }

std::vector<std::string> SplitLongOptions(const std::vector<std::string>& Args) {
    std::vector<std::string> out;
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& a = Args[i];
        if (a == "--") {
            out.insert(out.end(), Args.begin() + long(i), Args.end());
            break;
        }
        const size_t equals = a.find('=');
        if (a.size() > 2 && a.compare(0, 2, "--") == 0 && equals != std::string::npos && equals > 2) {
            out.push_back(a.substr(0, equals));
            out.push_back(a.substr(equals + 1));
        } else {
            out.push_back(a);
        }
    }
    return out;
}

}  // namespace tessera::cli
