#pragma once

// Opening a URL or a file with the shell's default handler.

#include <functional>
#include <string>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::browser {

// A program and its arguments; each argument reaches the program whole, never through a shell.
struct Command {
  std::string program;
  std::vector<std::string> args;
  // Called on the waiting thread with the exit status once the process has ended; lets a test see
  // the wait through.
  std::function<void(int exitStatus)> exited;
};

using CommandFactory = std::function<Command(const std::string& target)>;

// The factory open uses; process-wide so tests can swap in a harmless program. Replace it only
// while no open is running.
CommandFactory& commandFactory();

// The default factory: rundll32 with "url.dll,FileProtocolHandler" and the target.
[[nodiscard]] Command defaultCommand(const std::string& target);

// Starts the command for `target` and returns the start error, if any; the process is waited for
// in the background, so this never blocks on it.
[[nodiscard]] Result<void> open(const std::string& target);

}  // namespace fenro::internal::browser
