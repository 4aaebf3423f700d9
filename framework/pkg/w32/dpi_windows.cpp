#include "framework/pkg/w32/dpi_windows.hpp"

#include <fmt/format.h>

#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace fenro::w32 {

bool HasGetDpiForWindowFunc() {
  return procGetDpiForWindow.Exists();
}
bool HasGetDPIForMonitorFunc() {
  return procGetDpiForMonitor.Exists();
}
bool HasGetProcessDpiAwarenessFunc() {
  return procGetProcessDpiAwareness.Exists();
}
bool HasGetSystemMetricsForDpiFunc() {
  return procGetSystemMetricsForDpi.Exists();
}
bool HasGetThreadDpiAwarenessContextFunc() {
  return procGetThreadDpiAwarenessContext.Exists();
}
bool HasAreDpiAwarenessContextsEqualFunc() {
  return procAreDpiAwarenessContextsEqual.Exists();
}
bool HasSetProcessDPIAwareFunc() {
  return procSetProcessDPIAware.Exists();
}
bool HasSetProcessDpiAwarenessContextFunc() {
  return procSetProcessDpiAwarenessContext.Exists();
}
bool HasSetProcessDpiAwarenessFunc() {
  return procSetProcessDpiAwareness.Exists();
}

UINT GetDpiForWindow(HWND window) {
  return procGetDpiForWindow(window);
}

Result<std::pair<UINT, UINT>> GetDPIForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE type) {
  UINT x = 0;
  UINT y = 0;
  const HRESULT result = procGetDpiForMonitor(monitor, type, &x, &y);
  if (result != S_OK) return std::unexpected(NewSystemError(static_cast<std::uint32_t>(result)));
  return std::pair{x, y};
}

int GetSystemMetricsForDpi(int index, UINT dpi) {
  return procGetSystemMetricsForDpi(index, dpi);
}

DPI_AWARENESS_CONTEXT GetThreadDpiAwarenessContext() {
  return procGetThreadDpiAwarenessContext();
}

bool AreDpiAwarenessContextsEqual(DPI_AWARENESS_CONTEXT a, DPI_AWARENESS_CONTEXT b) {
  return procAreDpiAwarenessContextsEqual(a, b) != 0;
}

// The failures carry the HRESULT or result, then the system error: the HRESULT's own text when
// there is one, else the last error.
Result<PROCESS_DPI_AWARENESS> GetProcessDpiAwareness() {
  PROCESS_DPI_AWARENESS awareness = PROCESS_DPI_UNAWARE;
  const HRESULT result = procGetProcessDpiAwareness(nullptr, &awareness);
  if (result != S_OK) {
    return std::unexpected(errs::Wrapf(NewSystemError(static_cast<std::uint32_t>(result)),
                                       "GetProcessDpiAwareness failed"));
  }
  return awareness;
}

Result<> SetProcessDpiAwareness(PROCESS_DPI_AWARENESS level) {
  const HRESULT result = procSetProcessDpiAwareness(level);
  if (result != S_OK) {
    return std::unexpected(errs::Wrapf(NewSystemError(static_cast<std::uint32_t>(result)),
                                       "procSetProcessDpiAwareness failed {}", result));
  }
  return {};
}

Result<> SetProcessDPIAware() {
  const BOOL result = procSetProcessDPIAware();
  if (result == 0) {
    return std::unexpected(errs::Wrapf(LastError(), "SetProcessDPIAware failed {}", result));
  }
  return {};
}

Result<> SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT context) {
  const BOOL result = procSetProcessDpiAwarenessContext(context);
  if (result == 0) {
    return std::unexpected(
        errs::Wrapf(LastError(), "SetProcessDpiAwarenessContext failed {}", result));
  }
  return {};
}

Result<> MakeProcessDpiAware() {
  if (HasGetThreadDpiAwarenessContextFunc() && HasAreDpiAwarenessContextsEqualFunc()) {
    if (!w32::AreDpiAwarenessContextsEqual(w32::GetThreadDpiAwarenessContext(),
                                           DPI_AWARENESS_CONTEXT_UNAWARE)) {
      return {};
    }
  }
  if (HasGetProcessDpiAwarenessFunc()) {
    auto awareness = w32::GetProcessDpiAwareness();
    if (awareness && *awareness != PROCESS_DPI_UNAWARE) return {};
  }
  if (HasSetProcessDpiAwarenessContextFunc()) {
    return w32::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  }
  if (HasSetProcessDpiAwarenessFunc()) {
    return w32::SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
  }
  if (HasSetProcessDPIAwareFunc()) return w32::SetProcessDPIAware();
  return std::unexpected(Error("no DPI awareness method supported"));
}

}  // namespace fenro::w32
