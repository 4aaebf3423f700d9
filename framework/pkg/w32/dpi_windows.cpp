/*
 * Gives access to the DPI procedures, which differ between Windows releases and are therefore
 * looked up at run time. The Has functions tell whether a procedure is there, and the thin
 * wrappers call it without asking. Above them, systemMetricForDPI and GetWindowDPI pick the best
 * procedure present and fall back to older ones. MakeProcessDpiAware binds what exists into a set
 * of functions and hands it to makeProcessDpiAware, which holds the decision logic and sees a
 * missing procedure as an empty function.
 */
#include "framework/pkg/w32/dpi_windows.hpp"

#include <fmt/format.h>

#include <optional>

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

// Does not check for the procedure itself; HasGetDpiForWindowFunc has to be asked first.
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

// A DPI of 0, which windowDPI returns when it finds none, leads to the plain metric, as does a
// system without the per-DPI procedure.
int systemMetricForDPI(int index, UINT dpi) {
  if (dpi != 0 && HasGetSystemMetricsForDpiFunc()) return procGetSystemMetricsForDpi(index, dpi);
  return procGetSystemMetrics(index);
}

// Ordered from the most exact source to the coarsest: the window itself, then its monitor, then
// the screen as a whole.
windowDPIRoad windowDPIRoadOfSystem() {
  if (HasGetDpiForWindowFunc()) return windowDPIRoad::forWindow;
  if (HasGetDPIForMonitorFunc()) return windowDPIRoad::forMonitor;
  return windowDPIRoad::screenDC;
}

// The horizontal and vertical DPI, or {0, 0} when none could be found. The road must be one whose
// procedures the system has, as windowDPIRoadOfSystem picks it.
std::pair<UINT, UINT> windowDPI(HWND window, windowDPIRoad road) {
  switch (road) {
    case windowDPIRoad::forWindow: {
      const UINT dpi = procGetDpiForWindow(window);
      return {dpi, dpi};
    }
    case windowDPIRoad::forMonitor: {
      // A window that lies on no monitor gets the nearest one instead of null.
      HMONITOR monitor = procMonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
      if (monitor == nullptr) return {0, 0};
      return GetDPIForMonitor(monitor, MDT_EFFECTIVE_DPI).value_or(std::pair<UINT, UINT>{0, 0});
    }
    case windowDPIRoad::screenDC: {
      HDC screen = procGetDC(nullptr);
      if (screen == nullptr) return {0, 0};
      const auto x = static_cast<UINT>(procGetDeviceCaps(screen, LOGPIXELSX));
      const auto y = static_cast<UINT>(procGetDeviceCaps(screen, LOGPIXELSY));
      // Released only after both values were read, with the same null window it was obtained for.
      procReleaseDC(nullptr, screen);
      return {x, y};
    }
  }
  // Reached only with a value outside the enumeration.
  return {0, 0};
}

std::pair<UINT, UINT> GetWindowDPI(HWND window) {
  return windowDPI(window, windowDPIRoadOfSystem());
}

// The failures carry the HRESULT or result, then the system error: the HRESULT's own text when
// there is one, else the last error.
Result<PROCESS_DPI_AWARENESS> GetProcessDpiAwareness() {
  PROCESS_DPI_AWARENESS awareness = PROCESS_DPI_UNAWARE;
  // A null process handle stands for the calling process.
  const HRESULT result = procGetProcessDpiAwareness(nullptr, &awareness);
  if (result != S_OK) {
    return std::unexpected(errs::Wrapf(NewSystemError(static_cast<std::uint32_t>(result)),
                                       "GetProcessDpiAwareness failed"));
  }
  return awareness;
}

Result<> SetProcessDpiAwareness(PROCESS_DPI_AWARENESS level) {
  const HRESULT result = procSetProcessDpiAwareness(level);
  // The system also refuses when the awareness was already set, with E_ACCESSDENIED, so this error
  // need not mean that the process is unaware.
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

// Succeeds without a change when the process is already aware at some level. Otherwise it tries
// the setters from newest to oldest and stops at the first that works; if none does, the error is
// that of the first one tried.
Result<> makeProcessDpiAware(const dpiAwarenessProcs& procs) {
  // Contexts are opaque handles that only the system can compare, so this check needs both
  // procedures. An unaware answer is not final: the next query is still made.
  if (procs.getThreadDpiAwarenessContext && procs.areDpiAwarenessContextsEqual) {
    if (procs.areDpiAwarenessContextsEqual(procs.getThreadDpiAwarenessContext(),
                                           DPI_AWARENESS_CONTEXT_UNAWARE) == 0) {
      return {};
    }
  }
  if (procs.getProcessDpiAwareness) {
    PROCESS_DPI_AWARENESS awareness = PROCESS_DPI_UNAWARE;
    // A failed query counts as not knowing, and the setters are tried.
    if (procs.getProcessDpiAwareness(&awareness) == S_OK && awareness != PROCESS_DPI_UNAWARE) {
      return {};
    }
  }
  // Keeps the earliest refusal. If the context setter and both older ones fail, the caller gets
  // the context setter's error.
  std::optional<Error> first;
  auto refused = [&](Error err) {
    if (!first) first = std::move(err);
  };
  if (procs.setProcessDpiAwarenessContext) {
    // Cleared so that a setter that fails without setting a last error does not report a stale one
    // from an earlier call.
    SetLastError(0);
    const BOOL result =
        procs.setProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    if (result != 0) return {};
    refused(errs::Wrapf(LastError(), "SetProcessDpiAwarenessContext failed {}", result));
  }
  if (procs.setProcessDpiAwareness) {
    SetLastError(0);
    const HRESULT result = procs.setProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
    if (result == S_OK) return {};
    refused(errs::Wrapf(NewSystemError(static_cast<std::uint32_t>(result)),
                        "SetProcessDpiAwareness failed {}", result));
  }
  // The oldest setter knows no levels: it makes the process aware of the system DPI only.
  if (procs.setProcessDPIAware) {
    SetLastError(0);
    const BOOL result = procs.setProcessDPIAware();
    if (result != 0) return {};
    refused(errs::Wrapf(LastError(), "SetProcessDPIAware failed {}", result));
  }
  // Each setter that is present either returned success or left a refusal, so `first` is empty
  // only when there was no setter at all.
  if (first) return std::unexpected(std::move(*first));
  return std::unexpected(Error("no DPI awareness method supported"));
}

namespace {

// The bound procedure as a function, or empty when the system lacks it.
template <class F, class Call>
std::function<F> ifPresent(bool present, Call call) {
  // An empty std::function tests as false, which is how makeProcessDpiAware recognises a missing
  // procedure.
  if (!present) return {};
  return std::function<F>(std::move(call));
}

}  // namespace

Result<> MakeProcessDpiAware() {
  dpiAwarenessProcs procs;
  procs.getThreadDpiAwarenessContext = ifPresent<DPI_AWARENESS_CONTEXT()>(
      HasGetThreadDpiAwarenessContextFunc(), [] { return procGetThreadDpiAwarenessContext(); });
  procs.areDpiAwarenessContextsEqual =
      ifPresent<BOOL(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT)>(
          HasAreDpiAwarenessContextsEqualFunc(),
          [](DPI_AWARENESS_CONTEXT a, DPI_AWARENESS_CONTEXT b) {
            return procAreDpiAwarenessContextsEqual(a, b);
          });
  // The null process handle is fixed here, so the bound function takes only the place for the
  // answer.
  procs.getProcessDpiAwareness = ifPresent<HRESULT(PROCESS_DPI_AWARENESS*)>(
      HasGetProcessDpiAwarenessFunc(),
      [](PROCESS_DPI_AWARENESS* out) { return procGetProcessDpiAwareness(nullptr, out); });
  procs.setProcessDpiAwarenessContext = ifPresent<BOOL(DPI_AWARENESS_CONTEXT)>(
      HasSetProcessDpiAwarenessContextFunc(),
      [](DPI_AWARENESS_CONTEXT context) { return procSetProcessDpiAwarenessContext(context); });
  procs.setProcessDpiAwareness = ifPresent<HRESULT(PROCESS_DPI_AWARENESS)>(
      HasSetProcessDpiAwarenessFunc(),
      [](PROCESS_DPI_AWARENESS level) { return procSetProcessDpiAwareness(level); });
  procs.setProcessDPIAware =
      ifPresent<BOOL()>(HasSetProcessDPIAwareFunc(), [] { return procSetProcessDPIAware(); });
  return makeProcessDpiAware(procs);
}

}  // namespace fenro::w32
