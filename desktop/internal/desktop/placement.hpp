#pragma once

// Where the client's windows go: each role ("main", "chat", "settings") remembers its window's
// place, size, monitor and maximised state (the chat window also whether it was minimised) in the
// settings, and gets it back on the next start even when the monitors changed meanwhile. All
// coordinates are the framework's device-independent ones of the laid-out screens.
//
//   options = placements.windowOptions(app, "main", options);  // fitted size, start state
//   auto window = app.app->Window.NewWithOptions(options);
//   placements.trackWindow(app, window, "main");                 // captures moves and sizes
//   placements.showWindow(app, window);                          // the saved place, on a screen

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/internal/config/config.hpp"
#include "desktop/internal/desktop/desktop.hpp"
#include "framework/pkg/application/window/webview_window_options.hpp"

namespace koravel::desktop {

// Positions further out than this are no positions.
inline constexpr std::int64_t kMaxCoordinate = 999'999;
inline constexpr std::int64_t kMaxExtent = 32'768;
// A window is never made narrower or lower than this unless its screen is.
inline constexpr std::int64_t kMinExtent = 500;
// How long after the last change the geometry is written.
inline constexpr auto kGeometrySaveDelay = std::chrono::milliseconds(400);

struct fittedWindow {
  std::int64_t X = 0;
  std::int64_t Y = 0;
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  // None when no screen is usable; the window is then left where it is.
  std::shared_ptr<fenro::application::Screen> screen;
};

// The saved geometry fitted onto `screens`: the screen it overlaps most, else the one it was saved
// on, else the primary one; clamped into that screen's work area, centred unless it was placed by
// overlap.
[[nodiscard]] fittedWindow fitWindow(
    const config::WindowGeometry& saved,
    std::span<const std::shared_ptr<fenro::application::Screen>> screens, std::int64_t defaultWidth,
    std::int64_t defaultHeight);

// The screens as one text that changes when a monitor, its work area or its scale does.
[[nodiscard]] std::string screenLayout(
    std::span<const std::shared_ptr<fenro::application::Screen>> screens);

// The saved geometry of a role in the settings; null for any other role.
[[nodiscard]] config::WindowGeometry* geometryOf(config::Config& cfg, std::string_view role);

// The placement of the client's windows; used on the command loop only.
class windowPlacements {
 public:
  // `options` with the fitted size, the minimum size and the start state of `role`; its width and
  // height are the role's default size.
  [[nodiscard]] fenro::application::WebviewWindowOptions windowOptions(
      desktopApp& app, std::string_view role, fenro::application::WebviewWindowOptions options);
  // Records the window as `role`, not yet restored, and captures its moves, sizes and states.
  void trackWindow(desktopApp& app, const windowRef& window, std::string_view role);
  // Forgets the window's record.
  void forget(const windowRef& window);
  // Takes the window's geometry into the settings copy; true when it changed.
  bool captureGeometry(desktopApp& app, const windowRef& window);
  void placeWindow(desktopApp& app, const windowRef& window,
                   const config::WindowGeometry& geometry);
  // Shows, restores, places and focuses the window.
  void showWindow(desktopApp& app, const windowRef& window);
  // Applies the saved geometry once, at the first showing that is not minimised.
  void restoreWindowGeometry(desktopApp& app, const windowRef& window);
  // Pulls a window that lies off every screen, or partly off one, back onto a screen.
  void ensureAccessible(desktopApp& app, const windowRef& window);
  // Reads the monitors; when their layout changed, every restored window is made accessible.
  void refreshScreens(desktopApp& app);
  // Captures every window and writes the settings.
  void saveSizes(desktopApp& app);

 private:
  struct record {
    windowRef window;
    std::string role;
    bool restored = false;
  };
  record* find(const windowRef& window);
  void windowEvent(desktopApp& app, const windowRef& window, fenro::events::WindowEventType id);
  static void geometryChanged(desktopApp& app);

  std::vector<record> records_;
};

}  // namespace koravel::desktop
