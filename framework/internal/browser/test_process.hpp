#pragma once

// What a test binary needs to start itself as a child and read the arguments it was given.

#include <string>
#include <vector>

namespace fenro::internal::browser::testing {

// Full path of the running executable.
std::string ownExecutable();
// The arguments as the platform splits them (CommandLineToArgvW on Windows), in UTF-8.
std::vector<std::string> ownArguments();

}  // namespace fenro::internal::browser::testing
