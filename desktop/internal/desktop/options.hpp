#pragma once

// The program's command line. Each option is written with one or two leading dashes and takes its
// value after "=" or as the next argument; the switch takes no next argument ("-autostart=false"
// turns it off). Parsing stops at the first argument that is not an option (a launch address, say)
// or after "--"; what follows is left to others.
//
//   auto parsed = parseCommandLine(args, environmentDefaultURL);
//   if (!parsed) { print(parsed.error()); return parsed.error().status; }
//   parsed->profile ...

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace koravel::desktop {

struct commandLine {
  std::string url;
  std::string profile;
  bool autostart = false;
};

// What a command line that does not run the client ends with.
struct commandLineExit {
  int status = 0;       // 0 for the help option, 2 for a bad or unknown option
  std::string message;  // why, for a bad option; empty for the help option
  std::string usage;
};

inline constexpr int kUsageStatus = 2;

// `args` are the arguments after the program's path; `defaultURL` is the `url` option's value
// when it is not given (the environment's KORAVEL_URL).
[[nodiscard]] std::expected<commandLine, commandLineExit> parseCommandLine(
    std::span<const std::string> args, std::string_view defaultURL);

// The options with their usage texts, one block each, as the help option prints them.
[[nodiscard]] std::string usage(std::string_view defaultURL);

}  // namespace koravel::desktop
