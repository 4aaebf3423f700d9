#pragma once

// DPI awareness and per-monitor DPI. The newer procedures are missing on older systems: callers ask
// the Has* tests first and choose another road.

// The other system headers need windows.h first.
// clang-format off
#include <windows.h>
#include <shellscalingapi.h>
// clang-format on

#include <utility>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::w32 {

[[nodiscard]] bool HasGetDpiForWindowFunc();
[[nodiscard]] bool HasGetDPIForMonitorFunc();
[[nodiscard]] bool HasGetProcessDpiAwarenessFunc();
[[nodiscard]] bool HasGetSystemMetricsForDpiFunc();
[[nodiscard]] bool HasGetThreadDpiAwarenessContextFunc();
[[nodiscard]] bool HasAreDpiAwarenessContextsEqualFunc();
[[nodiscard]] bool HasSetProcessDPIAwareFunc();
[[nodiscard]] bool HasSetProcessDpiAwarenessContextFunc();
[[nodiscard]] bool HasSetProcessDpiAwarenessFunc();

[[nodiscard]] UINT GetDpiForWindow(HWND window);
// The horizontal and vertical DPI of a monitor.
[[nodiscard]] Result<std::pair<UINT, UINT>> GetDPIForMonitor(HMONITOR monitor,
                                                             MONITOR_DPI_TYPE type);
[[nodiscard]] int GetSystemMetricsForDpi(int index, UINT dpi);
[[nodiscard]] DPI_AWARENESS_CONTEXT GetThreadDpiAwarenessContext();
[[nodiscard]] bool AreDpiAwarenessContextsEqual(DPI_AWARENESS_CONTEXT a, DPI_AWARENESS_CONTEXT b);

[[nodiscard]] Result<PROCESS_DPI_AWARENESS> GetProcessDpiAwareness();
[[nodiscard]] Result<> SetProcessDpiAwareness(PROCESS_DPI_AWARENESS level);
[[nodiscard]] Result<> SetProcessDPIAware();
[[nodiscard]] Result<> SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT context);

// Makes the process DPI aware unless it already is (by its manifest, say), with the newest method
// the system has: per-monitor v2, else per-monitor, else system-wide.
[[nodiscard]] Result<> MakeProcessDpiAware();

}  // namespace fenro::w32
