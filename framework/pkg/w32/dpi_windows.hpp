#pragma once

// DPI awareness and per-monitor DPI. The newer procedures are missing on older systems: callers ask
// the Has* tests first and choose another road.

// The other system headers need windows.h first.
// clang-format off
#include <windows.h>
#include <shellscalingapi.h>
// clang-format on

#include <functional>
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

// A system metric at `dpi`: the per-DPI value when `dpi` is not 0 and the system can tell it, else
// the value at the system's DPI.
[[nodiscard]] int systemMetricForDPI(int index, UINT dpi);

// How a window's DPI is found, newest first; a system without the newer procedures takes an older
// road.
enum class windowDPIRoad { forWindow, forMonitor, screenDC };
[[nodiscard]] windowDPIRoad windowDPIRoadOfSystem();
// The horizontal and vertical DPI of the window by the road; (0, 0) when it cannot be told (no
// monitor near the window, no screen device context).
[[nodiscard]] std::pair<UINT, UINT> windowDPI(HWND window, windowDPIRoad road);
// The same by the newest road the system has.
[[nodiscard]] std::pair<UINT, UINT> GetWindowDPI(HWND window);

[[nodiscard]] Result<PROCESS_DPI_AWARENESS> GetProcessDpiAwareness();
[[nodiscard]] Result<> SetProcessDpiAwareness(PROCESS_DPI_AWARENESS level);
[[nodiscard]] Result<> SetProcessDPIAware();
[[nodiscard]] Result<> SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT context);

// Makes the process DPI aware unless it already is (by its manifest, say), with the newest method
// the system has: per-monitor v2, else per-monitor, else system-wide. A method that exists but
// refuses (Wine answers per-monitor v2 with ERROR_INVALID_PARAMETER) gives way to the next one;
// when all refuse, the newest one's error is the result.
[[nodiscard]] Result<> MakeProcessDpiAware();

// The procedures MakeProcessDpiAware may use; an empty one is missing on the running system. Each
// is called with the last error cleared and its failure read right after it.
struct dpiAwarenessProcs {
  std::function<DPI_AWARENESS_CONTEXT()> getThreadDpiAwarenessContext;
  std::function<BOOL(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT)> areDpiAwarenessContextsEqual;
  std::function<HRESULT(PROCESS_DPI_AWARENESS*)> getProcessDpiAwareness;
  std::function<BOOL(DPI_AWARENESS_CONTEXT)> setProcessDpiAwarenessContext;
  std::function<HRESULT(PROCESS_DPI_AWARENESS)> setProcessDpiAwareness;
  std::function<BOOL()> setProcessDPIAware;
};
[[nodiscard]] Result<> makeProcessDpiAware(const dpiAwarenessProcs& procs);

}  // namespace fenro::w32
