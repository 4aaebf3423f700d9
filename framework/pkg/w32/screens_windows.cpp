/*
 * Builds the list of monitors through a system enumeration that calls back once for each one. The
 * cursor position is read first and travels with the result list and an error text in one state
 * object, whose address is the callback's data. The callback fills a Screen from several queries
 * and appends it, or leaves an error text and stops. Monitor information and DPI are required,
 * while a missing name or rotation only leaves that field at its default.
 */
#include "framework/pkg/w32/screens_windows.hpp"

#include <cwchar>

#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::w32 {

namespace {

// The DPI of 100% scaling: 144 DPI gives a factor of 144 / 96 = 1.5.
constexpr float kBaseDpi = 96.0F;

// Right and bottom edges are outside, so neighbours never share a point: with monitors spanning 0
// to 1920 and 1920 to 3840, x = 1920 lies only on the second.
bool contains(const RECT& rect, const POINT& point) {
  return point.X >= rect.Left && point.X < rect.Right && point.Y >= rect.Top &&
         point.Y < rect.Bottom;
}

// The text of a fixed-size, normally zero-terminated field; a full field has no terminator.
template <std::size_t N>
std::string fieldText(const wchar_t (&field)[N]) {
  return WideToUtf8(std::wstring_view(field, wcsnlen(field, N)));
}

}  // namespace

std::optional<POINT> systemCursorPosition() {
  ::POINT point{};
  if (procGetCursorPos(&point) == 0) return std::nullopt;
  return POINT{.X = point.x, .Y = point.y};
}

Result<std::vector<Screen>> GetAllScreens() {
  return getAllScreens(systemCursorPosition);
}

Result<std::vector<Screen>> getAllScreens(const cursorPositionFunc& cursorPosition) {
  koravelScreenEnumeration state;
  // Without a cursor position the enumeration still runs, and no screen is marked as current.
  if (std::optional<POINT> cursor = cursorPosition()) {
    state.cursor = *cursor;
    state.cursorOK = true;
  }
  // The null device context and null clip rectangle ask for all monitors. The call returns only
  // after the last callback, so the state can live on this stack frame.
  const BOOL enumerated = procEnumDisplayMonitors(nullptr, nullptr, &koravelEnumerateScreen,
                                                  reinterpret_cast<LPARAM>(&state));
  // A stopped callback does not make every system fail the call, so its reason decides too: a
  // partial list is never handed out as the whole one.
  if (enumerated == 0 || !state.errMessage.empty()) {
    std::string reason = state.errMessage;
    if (reason.empty()) reason = LastError().Text();
    return std::unexpected(errs::Errorf("EnumDisplayMonitors failed: {}", reason));
  }
  return std::move(state.result);
}

BOOL CALLBACK koravelEnumerateScreen(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* state = reinterpret_cast<koravelScreenEnumeration*>(data);
  if (state == nullptr) return FALSE;

  MONITORINFOEXW info{};
  // The size must be set before the call: it tells the system that this is the extended structure,
  // which also has room for the device name.
  info.cbSize = sizeof(info);
  if (procGetMonitorInfoW(monitor, &info) == 0) {
    state->errMessage = "GetMonitorInfo failed";
    return FALSE;
  }
  Screen screen;
  screen.CbSize = info.cbSize;
  screen.RcMonitor = fromRECT(info.rcMonitor);
  screen.RcWork = fromRECT(info.rcWork);
  screen.DwFlags = info.dwFlags;
  std::wmemcpy(screen.SzDevice.data(), info.szDevice, screen.SzDevice.size());
  // A device name that fills the field keeps a terminator.
  screen.SzDevice.back() = L'\0';
  screen.HMonitor = monitor;
  screen.IsPrimary = info.dwFlags == MONITORINFOF_PRIMARY;
  screen.IsCurrent = state->cursorOK && contains(screen.RcMonitor, state->cursor);

  if (Result<std::string> name = getMonitorName(screen.SzDevice.data())) {
    screen.Name = std::move(*name);
  }

  // Missing on systems before 8.1, and then as much a failure as a refusal.
  auto getDpi = procGetDpiForMonitor.Find();
  UINT dpiX = 0;
  UINT dpiY = 0;
  // One monitor without a DPI ends the enumeration, and getAllScreens then discards the screens
  // gathered so far.
  if (!getDpi || (*getDpi)(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY) != S_OK) {
    state->errMessage = "GetDpiForMonitor failed";
    return FALSE;
  }
  screen.ScaleFactor = static_cast<float>(dpiX) / kBaseDpi;

  if (Result<float> rotation = GetRotationForMonitor(screen.SzDevice.data())) {
    screen.Rotation = *rotation;
  }
  state->result.push_back(std::move(screen));
  return TRUE;
}

Result<std::string> getMonitorName(const wchar_t* device) {
  // The index climbs until the system has no further entry. Inactive entries are skipped, and
  // reaching the end without an active one is the error below.
  for (DWORD index = 0;; ++index) {
    DISPLAY_DEVICEW display{};
    display.cb = sizeof(display);
    if (procEnumDisplayDevicesW(device, index, &display, 0) == 0) break;
    if ((display.StateFlags & DISPLAY_DEVICE_ACTIVE) != 0) return fieldText(display.DeviceString);
  }
  return std::unexpected(
      errs::Errorf("monitor name not found for device: {}", WideToUtf8(std::wstring_view(device))));
}

Result<float> GetRotationForMonitor(const wchar_t* device) {
  DEVMODEW mode{};
  mode.dmSize = sizeof(mode);
  if (procEnumDisplaySettingsW(device, ENUM_CURRENT_SETTINGS, &mode) == 0) {
    return std::unexpected(Error("EnumDisplaySettings failed"));
  }
  // The orientation field means something only when the driver flags it as filled in; otherwise
  // its zero would pass for DMDO_DEFAULT.
  if ((mode.dmFields & DM_DISPLAYORIENTATION) == 0) {
    return std::unexpected(Error("DM_DISPLAYORIENTATION not set"));
  }
  switch (mode.dmDisplayOrientation) {
    case DMDO_DEFAULT:
      return 0.0F;
    case DMDO_90:
      return 90.0F;
    case DMDO_180:
      return 180.0F;
    case DMDO_270:
      return 270.0F;
    default:
      // An unknown orientation is a value and not an error, so it reaches Screen.Rotation as -1.
      return -1.0F;
  }
}

// Both structures report their own sizeof to the system, so a changed layout should stop the
// build. The first adds up as 4 + 64 + 256 + 4 + 256 + 256 = 840 bytes.
static_assert(sizeof(DISPLAY_DEVICEW) == 840);
static_assert(sizeof(DEVMODEW) == 220);

}  // namespace fenro::w32
