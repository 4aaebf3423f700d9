#pragma once

// The monitors as the system reports them, in physical pixels, with their scale factor, friendly
// name and rotation.

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/w32/geometry.hpp"

namespace fenro::w32 {

// One monitor: its extended monitor information, then what the framework adds to it.
struct Screen {
  std::uint32_t CbSize = 0;
  RECT RcMonitor;
  RECT RcWork;
  std::uint32_t DwFlags = 0;
  // The GDI device name, zero-terminated.
  std::array<wchar_t, CCHDEVICENAME> SzDevice{};

  HMONITOR HMonitor = nullptr;
  // The friendly name; empty when the system names none.
  std::string Name;
  bool IsPrimary = false;
  // The mouse cursor lies on it.
  bool IsCurrent = false;
  // Effective horizontal DPI / 96.
  float ScaleFactor = 0;
  // Degrees.
  float Rotation = 0;
};

// Where the mouse cursor is; none when the system cannot tell.
using cursorPositionFunc = std::function<std::optional<POINT>()>;
[[nodiscard]] std::optional<POINT> systemCursorPosition();

// Every monitor in the order the system enumerates them; nothing when one of them cannot be read.
[[nodiscard]] Result<std::vector<Screen>> GetAllScreens();
// The same with the cursor position taken from `cursorPosition`.
[[nodiscard]] Result<std::vector<Screen>> getAllScreens(const cursorPositionFunc& cursorPosition);

// The state of one enumeration; it travels as the callback's data.
struct koravelScreenEnumeration {
  std::vector<Screen> result;
  std::string errMessage;
  POINT cursor;
  bool cursorOK = false;
};

// The one monitor callback of every enumeration; `data` is a koravelScreenEnumeration*.
BOOL CALLBACK koravelEnumerateScreen(HMONITOR monitor, HDC dc, LPRECT rect, LPARAM data);

// The friendly name of the first monitor attached to the display device `device`.
[[nodiscard]] Result<std::string> getMonitorName(const wchar_t* device);
// The current orientation of the display device in degrees (0, 90, 180, 270; -1 when unknown).
[[nodiscard]] Result<float> GetRotationForMonitor(const wchar_t* device);

}  // namespace fenro::w32
