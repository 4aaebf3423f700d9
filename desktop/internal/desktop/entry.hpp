#pragma once

// The program's start, before the client runs: the command line, the settings profile, the logs
// with crash capture, the settings file, the server address given for this run, and the check that
// skips an automatic start the user has turned off since. Then runWithLogger runs the client.
//
//   int main() { ... return clientMain(argsAfterProgram, systemEnvironment(), rooms); }

#include <span>
#include <string>

#include "desktop/internal/desktop/environment.hpp"
#include "desktop/internal/desktop/startup.hpp"

namespace koravel::desktop {

// The process's exit status: 0 after the run or a skipped automatic start (and for the help
// option), 2 for a bad command line, 1 for a fatal error. Fatal messages go to the process's plain
// log: the log file once it is open, standard error before.
[[nodiscard]] int clientMain(std::span<const std::string> args, const processEnvironment& env,
                             clientAssembly& rooms);

}  // namespace koravel::desktop
