#pragma once

// The stack of a thread that an exception stopped, for a report written from an exception filter:
// the filter runs on top of the system's dispatching frames, so its own stack would bury the fault.

#include <windows.h>

#include <string>

namespace fenro::panics {

// The frames from the faulting instruction outwards, written as getStackTrace writes them.
[[nodiscard]] std::string getContextStackTrace(const CONTEXT& context);

}  // namespace fenro::panics
