#pragma once

// The check every start of a program makes first: a process started by the updater as its update
// helper (FENRO_UPDATER_HELPER exactly "1") does the helper's work and ends with its status.

#include <optional>

#include "framework/pkg/updater/helper_system.hpp"

namespace fenro::updater {

// The helper's exit status, or none when the process is not a helper. Before accepting the job it
// writes "ready" or the reason it refuses to the readiness file the parent waits on.
[[nodiscard]] std::optional<int> helperModeStatus(helperSystem& system);

#ifdef _WIN32
// Returns at once in a normal start; in helper mode it ends the process with the helper's status.
void HandleHelperMode();
#endif

}  // namespace fenro::updater
