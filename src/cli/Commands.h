#pragma once
// The subcommands of tessera-cli. Each takes the arguments after its name and returns the exit status.
#include <string>
#include <vector>

namespace tessera::cli {

int RunProbeCommand(const std::vector<std::string>& Args);
int RunEngineCommand(const std::vector<std::string>& Args);
int RunProfilesCommand(const std::vector<std::string>& Args);
int RunConvertCommand(const std::vector<std::string>& Args);
int RunWorkerCommand(const std::vector<std::string>& Args);
int RunJoinCommand(const std::vector<std::string>& Args);

}  // namespace tessera::cli
