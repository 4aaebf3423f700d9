#pragma once

// Windows passes a program one command-line string that the program splits itself. Quoting each
// argument by the rules CommandLineToArgvW (and the C runtime) undo keeps every argument whole, so
// outside text cannot add arguments or end the one it stands in.

#include <string>
#include <string_view>
#include <vector>

namespace fenro::internal::browser {

// One argument as it must appear on a command line: unchanged when it is not empty and has no
// blank, tab or quote; otherwise in quotes, with embedded quotes escaped and the backslashes before
// them (and before the closing quote) doubled.
[[nodiscard]] std::string QuoteArgument(std::string_view arg);

// The quoted arguments joined by blanks; the first is the program.
[[nodiscard]] std::string BuildCommandLine(const std::vector<std::string>& argv);

}  // namespace fenro::internal::browser
