/*
 * Ends the process with the helper's status, or returns when there is none.
 */
#include <cstdlib>

#include "framework/pkg/updater/helper_mode.hpp"

namespace fenro::updater {

void HandleHelperMode() {
  if (std::optional<int> status = helperModeStatus(platformHelperSystem())) std::exit(*status);
}

}  // namespace fenro::updater
