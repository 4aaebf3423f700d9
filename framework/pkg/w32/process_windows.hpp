#pragma once

// The process's own kernel objects and settings: named mutexes, its command line, its
// environment and the calling thread.

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/w32/handles_windows.hpp"

namespace fenro::w32 {

struct NamedMutex {
  UniqueKernelHandle Handle;
  // The name was taken already: the handle opens the other holder's mutex, and closing it leaves
  // the name to that holder.
  bool AlreadyExisted = false;
};

// Creates, not owned, the mutex called `name`, or opens it when it exists. A mutex of the same name
// that this user may not open (another session's) is the access-denied system error.
[[nodiscard]] Result<NamedMutex> CreateMutex(std::string_view name);

// The process's command line split by the system's rules, the program first.
[[nodiscard]] Result<std::vector<std::string>> CommandLineArguments();

// Sets a variable of the process's environment, which the processes it starts inherit.
[[nodiscard]] Result<> SetEnvironmentVariable(std::string_view name, std::string_view value);

[[nodiscard]] DWORD GetCurrentThreadId();

}  // namespace fenro::w32
