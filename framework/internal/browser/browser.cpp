/*
 * Builds a command for the target through a replaceable factory, checks it for NUL bytes and hands
 * it to startAndForget. The checks run on the finished command, so they also cover what a
 * swapped-in factory adds.
 */
#include "framework/internal/browser/browser.hpp"

#include <utility>

#include "framework/internal/browser/process.hpp"

namespace fenro::internal::browser {

Command defaultCommand(const std::string& target) {
  return Command{"rundll32", {"url.dll,FileProtocolHandler", target}, {}};
}

// The static is built on first use and returned by reference, so assigning to it changes later
// open calls.
CommandFactory& commandFactory() {
  static CommandFactory factory = defaultCommand;
  return factory;
}

Result<void> open(const std::string& target) {
  Command command = commandFactory()(target);
  // A NUL would silently cut the argument short on every platform.
  if (command.program.find('\0') != std::string::npos) {
    return std::unexpected(
        errs::Errorf("starting {}: program name contains a NUL byte", command.program.c_str()));
  }
  for (const auto& arg : command.args) {
    if (arg.find('\0') != std::string::npos) {
      return std::unexpected(
          errs::Errorf("starting {}: argument contains a NUL byte", command.program));
    }
  }
  return startAndForget(std::move(command));
}

}  // namespace fenro::internal::browser
