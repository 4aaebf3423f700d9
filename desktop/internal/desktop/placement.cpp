/*
 * Fits saved window bounds onto the screens present now, applies them to live windows and takes
 * the windows' later bounds back into the settings. A window goes through windowOptions before it
 * is created, then trackWindow, then showWindow. Until its record is marked restored nothing it
 * reports is captured, so the bounds it was created with can't overwrite the saved ones. Event
 * handlers only queue work for the command loop, and changes set a due time in the app. saveSizes
 * captures once more, clears that time and writes the settings.
 */
#include "desktop/internal/desktop/placement.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/events/events.hpp"

namespace koravel::desktop {

namespace {

using fenro::application::Rect;
using fenro::application::Screen;
using fenro::application::WebviewWindowOptions;
namespace common = fenro::events::Common;

// Both ends count as valid: 999,999 passes and 1,000,000 does not.
bool validCoordinate(std::int64_t v) {
  return v >= -kMaxCoordinate && v <= kMaxCoordinate;
}

// Zero, negative and oversized values give way to the fallback, which is returned unchecked. A
// small value such as 300 passes here and is widened later by fitWindow.
std::int64_t checkedExtent(std::int64_t v, std::int64_t fallback) {
  return v >= 1 && v <= kMaxExtent ? v : fallback;
}

// Each side is raised to 0 before multiplying, since two negative sides would otherwise give a
// positive area. For 800 by 600 at (1100, 50) against 1600 by 900 at (1000, 0) the sides are 1900
// - 1100 and 650 - 50, so 480,000.
std::int64_t overlapArea(const Rect& a, const Rect& b) {
  const std::int64_t w = std::min(a.X + a.Width, b.X + b.Width) - std::max(a.X, b.X);
  const std::int64_t h = std::min(a.Y + a.Height, b.Y + b.Height) - std::max(a.Y, b.Y);
  return std::max<std::int64_t>(w, 0) * std::max<std::int64_t>(h, 0);
}

std::vector<std::shared_ptr<Screen>> screensOf(const desktopApp& app) {
  return app.app->Screen.GetAll();
}

int asInt(std::int64_t v) {
  return static_cast<int>(v);
}

}  // namespace

fittedWindow fitWindow(const config::WindowGeometry& saved,
                       std::span<const std::shared_ptr<Screen>> screens, std::int64_t defaultWidth,
                       std::int64_t defaultHeight) {
  // A position out of range counts as none: the overlap test is skipped and the window is centred.
  const bool positioned = saved.Positioned && validCoordinate(saved.X) && validCoordinate(saved.Y);
  fittedWindow out{.X = saved.X,
                   .Y = saved.Y,
                   .Width = checkedExtent(saved.Width, defaultWidth),
                   .Height = checkedExtent(saved.Height, defaultHeight)};
  const Rect wanted{out.X, out.Y, out.Width, out.Height};

  std::shared_ptr<Screen> fallback;
  std::shared_ptr<Screen> savedScreen;
  std::shared_ptr<Screen> overlapping;
  std::int64_t bestArea = 0;
  for (const auto& screen : screens) {
    // Such a screen can't be chosen by any of the three ways, not even by its ID.
    if (!screen || screen->WorkArea.Width <= 0 || screen->WorkArea.Height <= 0) continue;
    // The first usable screen stands in until a primary one turns up; of several primary ones the
    // last is kept.
    if (!fallback || screen->IsPrimary) fallback = screen;
    if (screen->ID == saved.Screen) savedScreen = screen;
    if (positioned) {
      // Only a strictly larger area wins, so of equal ones the first stays.
      if (const std::int64_t area = overlapArea(wanted, screen->WorkArea); area > bestArea) {
        bestArea = area;
        overlapping = screen;
      }
    }
  }
  out.screen = overlapping ? overlapping : savedScreen ? savedScreen : fallback;
  if (!out.screen) return out;

  const Rect& work = out.screen->WorkArea;
  // The inner minimum keeps the lower bound within the work area: a width of 300 on a work area
  // 400 wide becomes 400, on one 1000 wide it becomes 500, and 4000 there is cut to 1000.
  out.Width = std::min(std::max(out.Width, std::min(kMinExtent, work.Width)), work.Width);
  out.Height = std::min(std::max(out.Height, std::min(kMinExtent, work.Height)), work.Height);
  if (!overlapping) {
    out.X = work.X + (work.Width - out.Width) / 2;
    out.Y = work.Y + (work.Height - out.Height) / 2;
  }
  // Needs the final size, which is no larger than the work area, so the left and top edges win
  // without pushing the other side out. X 900 with width 800 on a work area from 0 to 1000 becomes
  // 200.
  out.X = std::max(std::min(out.X, work.X + work.Width - out.Width), work.X);
  out.Y = std::max(std::min(out.Y, work.Y + work.Height - out.Height), work.Y);
  return out;
}

// Every pointer must be set here, whereas fitWindow skips null ones. The order of the screens is
// part of the text, so the same screens in another order count as a change.
std::string screenLayout(std::span<const std::shared_ptr<Screen>> screens) {
  std::string text;
  for (const auto& s : screens) {
    const Rect& w = s->WorkArea;
    text +=
        fmt::format("{}:{{{} {} {} {}}}:{};", s->ID, w.X, w.Y, w.Width, w.Height, s->ScaleFactor);
  }
  return text;
}

// The result points into `cfg`, so writing through it changes the settings themselves.
config::WindowGeometry* geometryOf(config::Config& cfg, std::string_view role) {
  if (role == "main") return &cfg.MainWindow;
  if (role == "chat") return &cfg.ChatWindow;
  if (role == "settings") return &cfg.SettingsWindow;
  return nullptr;
}

WebviewWindowOptions windowPlacements::windowOptions(desktopApp& app, std::string_view role,
                                                     WebviewWindowOptions options) {
  config::WindowGeometry saved;
  if (const config::WindowGeometry* g = geometryOf(app.cfg, role)) saved = *g;
  const auto screens = screensOf(app);
  const fittedWindow fit = fitWindow(saved, screens, options.Width, options.Height);
  options.Width = asInt(fit.Width);
  options.Height = asInt(fit.Height);
  // Never above the fitted size, so a work area narrower than 500 doesn't get a window that is
  // forced wider than it.
  options.MinWidth = asInt(std::min(fit.Width, kMinExtent));
  options.MinHeight = asInt(std::min(fit.Height, kMinExtent));
  const bool automatic = !app.startupMode.empty();
  // A chat window that starts minimised gets its position here, because restoreWindowGeometry does
  // nothing while it is minimised. The other windows are placed when they are shown.
  if (role == "chat" && (saved.Minimized || automatic)) {
    options.StartState = fenro::application::WindowStates::Minimised;
    options.InitialPosition = fenro::application::WindowXY;
    options.X = asInt(fit.X);
    options.Y = asInt(fit.Y);
  }
  if (role == "main" && automatic) {
    if (app.startupMode == "taskbar") {
      options.StartState = fenro::application::WindowStates::Minimised;
    } else {
      options.Hidden = true;
    }
  }
  return options;
}

void windowPlacements::trackWindow(desktopApp& app, const windowRef& window,
                                   std::string_view role) {
  // Keeps a window to one record, and tracking it again starts it as not restored.
  forget(window);
  records_.push_back({.window = window, .role = std::string(role)});
  // The window holds these handlers, so a strong reference in them would keep it alive. They also
  // hold `app` and `this`, which must outlive them.
  const std::weak_ptr<fenro::application::Window> weak = window;
  for (const fenro::events::WindowEventType id :
       {common::WindowDidMove, common::WindowDidResize, common::WindowMaximise,
        common::WindowUnMaximise, common::WindowMinimise, common::WindowUnMinimise}) {
    window->OnWindowEvent(id, [&app, this, weak, id](const auto&) {
      app.enqueue({.inspect = [this, weak, id](desktopApp& loop) {
        if (auto w = weak.lock()) windowEvent(loop, w, id);
      }});
    });
  }
}

void windowPlacements::forget(const windowRef& window) {
  std::erase_if(records_, [&](const record& r) { return r.window == window; });
}

// The pointer is good only until a record is added or erased.
windowPlacements::record* windowPlacements::find(const windowRef& window) {
  auto it = std::ranges::find(records_, window, &record::window);
  return it == records_.end() ? nullptr : &*it;
}

void windowPlacements::windowEvent(desktopApp& app, const windowRef& window,
                                   fenro::events::WindowEventType id) {
  // A window the client has let go of since.
  if (find(window) == nullptr || app.quitting) return;
  if (id == common::WindowUnMinimise) {
    if (window == app.main && !app.startupMode.empty() && !window->IsMinimised() &&
        window->IsVisible()) {
      app.logger.Info("Automatic startup window restored");
      app.windows->openMain(app, "");
    }
    // The event was queued, so the window may be minimised again by now; its present state
    // decides.
    if (!window->IsMinimised()) {
      restoreWindowGeometry(app, window);
      ensureAccessible(app, window);
    }
  } else if (id == common::WindowUnMaximise) {
    ensureAccessible(app, window);
  }
  if (captureGeometry(app, window)) geometryChanged(app);
}

// Each change moves the due time on, so a burst of moves leads to one save after the last of them.
void windowPlacements::geometryChanged(desktopApp& app) {
  app.geometrySaveAt = fenro::conc::Clock::now() + kGeometrySaveDelay;
}

bool windowPlacements::captureGeometry(desktopApp& app, const windowRef& window) {
  const record* r = find(window);
  if (r == nullptr || !r->restored) return false;
  config::WindowGeometry* geometry = geometryOf(app.cfg, r->role);
  if (geometry == nullptr) return false;
  const config::WindowGeometry before = *geometry;
  const bool minimised = window->IsMinimised();
  if (r->role == "chat") geometry->Minimized = minimised;
  // Minimised and full-screen bounds are not the normal ones, so the stored bounds stay. A
  // maximised window updates only its flag, for the same reason.
  if (!minimised && !window->IsFullscreen()) {
    geometry->Maximized = window->IsMaximised();
    if (!geometry->Maximized) {
      const Rect bounds = window->Bounds();
      if (bounds.Width <= 0 || bounds.Height <= 0) return false;
      geometry->X = bounds.X;
      geometry->Y = bounds.Y;
      geometry->Width = bounds.Width;
      geometry->Height = bounds.Height;
      geometry->Positioned = true;
      if (auto screen = window->GetScreen(); screen && *screen) geometry->Screen = (*screen)->ID;
    }
  }
  return *geometry != before;
}

void windowPlacements::placeWindow(desktopApp& app, const windowRef& window,
                                   const config::WindowGeometry& geometry) {
  const Rect current = window->Bounds();
  const auto screens = screensOf(app);
  const fittedWindow fit = fitWindow(geometry, screens, current.Width, current.Height);
  if (!fit.screen) return;
  window->SetMinSize(asInt(std::min(fit.Width, kMinExtent)),
                     asInt(std::min(fit.Height, kMinExtent)));
  // A window already in place gets no size or position call, so checking it again doesn't move it.
  if (current != Rect{fit.X, fit.Y, fit.Width, fit.Height}) {
    window->SetSize(asInt(fit.Width), asInt(fit.Height));
    window->SetPosition(asInt(fit.X), asInt(fit.Y));
  }
}

// The screens are read first so that the fit uses the present ones, and un-minimising comes before
// restoring, which skips a minimised window.
void windowPlacements::showWindow(desktopApp& app, const windowRef& window) {
  refreshScreens(app);
  window->Show();
  window->UnMinimise();
  restoreWindowGeometry(app, window);
  ensureAccessible(app, window);
  if (captureGeometry(app, window)) geometryChanged(app);
  window->Focus();
}

void windowPlacements::restoreWindowGeometry(desktopApp& app, const windowRef& window) {
  record* r = find(window);
  if (r == nullptr || r->restored || window->IsMinimised()) return;
  // A copy, because the capture below overwrites the settings entry and its Maximized flag before
  // that flag is used.
  config::WindowGeometry saved;
  if (const config::WindowGeometry* g = geometryOf(app.cfg, r->role)) saved = *g;
  placeWindow(app, window, saved);
  // Set before capturing, which refuses a window that is not restored.
  r->restored = true;
  (void)captureGeometry(app, window);
  // Placed at its normal bounds first, so that un-maximising later brings it back there.
  if (saved.Maximized) window->Maximise();
  geometryChanged(app);
}

// The current bounds are fitted as a position without a screen ID. Bounds inside one screen come
// back unchanged; a window off every screen is centred on the fallback one.
void windowPlacements::ensureAccessible(desktopApp& app, const windowRef& window) {
  if (window->IsMinimised() || window->IsFullscreen() || window->IsMaximised()) return;
  const Rect b = window->Bounds();
  placeWindow(app, window,
              {.X = b.X, .Y = b.Y, .Width = b.Width, .Height = b.Height, .Positioned = true});
}

void windowPlacements::refreshScreens(desktopApp& app) {
  if (!app.app->RefreshKoravelScreens()) return;
  std::string layout = screenLayout(screensOf(app));
  if (layout == app.screenLayout) return;
  app.screenLayout = std::move(layout);
  // A copy: making a window accessible may run events that change the records.
  const std::vector<record> tracked = records_;
  for (const record& r : tracked) {
    // A window not yet restored gets the saved geometry at its first showing, fitted to the
    // screens of that time.
    if (!r.restored) continue;
    ensureAccessible(app, r.window);
    (void)captureGeometry(app, r.window);
  }
  geometryChanged(app);
}

void windowPlacements::saveSizes(desktopApp& app) {
  const std::vector<record> tracked = records_;
  for (const record& r : tracked) (void)captureGeometry(app, r.window);
  // A width of 0 means no geometry was captured, so the separate width and height keep their
  // values.
  if (app.cfg.MainWindow.Width > 0) {
    app.cfg.MainWidth = app.cfg.MainWindow.Width;
    app.cfg.MainHeight = app.cfg.MainWindow.Height;
  }
  if (app.cfg.ChatWindow.Width > 0) {
    app.cfg.ChatWidth = app.cfg.ChatWindow.Width;
    app.cfg.ChatHeight = app.cfg.ChatWindow.Height;
  }
  // Cleared before writing: a failed write is logged and sets no new due time.
  app.geometrySaveAt = {};
  if (auto saved = config::Save(app.settings, app.storable(app.cfg)); !saved) {
    app.logger.Warn("Could not save window sizes", {{"error", saved.error().Text()}});
  }
}

}  // namespace koravel::desktop
