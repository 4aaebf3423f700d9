#include <windows.h>

#include "desktop/internal/diagnostics/diagnostics.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/procs_windows.hpp"

namespace koravel::diagnostics {

namespace w32 = fenro::w32;

bool processRunning(std::uint32_t pid) {
  w32::UniqueKernelHandle process(
      w32::procOpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  // The system answers "invalid parameter" for an id no process has; anything else (access
  // denied, say) leaves the process standing.
  if (!process) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  if (w32::procGetExitCodeProcess(process.get(), &code) == 0) return true;
  return code == STILL_ACTIVE;
}

std::uint32_t currentProcessId() {
  return w32::procGetCurrentProcessId();
}

}  // namespace koravel::diagnostics
