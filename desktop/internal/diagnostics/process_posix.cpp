#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "desktop/internal/diagnostics/diagnostics.hpp"

namespace koravel::diagnostics {

bool processRunning(std::uint32_t pid) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) {
    return false;
  }
  // Signal 0 only asks; a process of another user answers "not permitted" and still runs.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::uint32_t currentProcessId() {
  return static_cast<std::uint32_t>(::getpid());
}

}  // namespace koravel::diagnostics
