/*
 * Turns the handle of the monitor nearest the window into a decimal id and looks that id up in the
 * screen manager.
 */
#include "framework/pkg/application/screens/screen_windows.hpp"

#include <cstdint>
#include <string>

#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::application {

Result<std::shared_ptr<Screen>> getScreenForWindow(const ScreenManager& screens, HWND window) {
  // This flag yields a monitor even for a window lying off every display.
  HMONITOR monitor = w32::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  // Screen ids are the monitor handles in decimal.
  const std::string id = std::to_string(reinterpret_cast<std::uintptr_t>(monitor));
  if (std::shared_ptr<Screen> screen = screens.GetByID(id)) return screen;
  return std::unexpected(Error("screen not found for window"));
}

}  // namespace fenro::application
