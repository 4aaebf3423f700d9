#include "framework/pkg/services/dock/dock_windows.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "framework/pkg/application/host/host.hpp"
#include "framework/pkg/application/window/window.hpp"
#include "framework/pkg/conc/guarded.hpp"
#include "framework/pkg/services/dock/fonts.hpp"
#include "framework/pkg/w32/dpi_windows.hpp"
#include "framework/pkg/w32/icons_windows.hpp"
#include "framework/pkg/w32/shell_windows.hpp"

namespace fenro::services::dock {

namespace {

class shellTaskbar final : public taskbarOverlay {
 public:
  explicit shellTaskbar(w32::TaskbarList3 list) : list_(std::move(list)) {}
  Result<> SetOverlayIcon(HWND window, HICON icon) override {
    return list_.SetOverlayIcon(window, icon, {});
  }

 private:
  w32::TaskbarList3 list_;
};

class windowsDock final : public platformDock {
 public:
  windowsDock(BadgeOptions options, taskbarMaker taskbar)
      : badgeOptions_(std::move(options)), makeTaskbar_(std::move(taskbar)) {}

  // The badge operations write it on the main thread, so it is read there too; without a main
  // thread there is none to read.
  std::optional<std::string> GetBadge() override {
    std::shared_ptr<application::ServiceHost> host = *host_.Lock();
    if (!host) return std::nullopt;
    std::optional<std::string> badge;
    if (!host->InvokeSync([&] { badge = badge_; })) return std::nullopt;
    return badge;
  }
  void HideAppIcon() override {}
  void ShowAppIcon() override {}

  Result<> Startup(const conc::Context&, const application::ServiceOptions& options) override {
    if (!options.Host) return std::unexpected(Error("badges: no application host"));
    Result<std::unique_ptr<taskbarOverlay>> made = makeTaskbar_();
    if (!made) return std::unexpected(made.error());
    taskbar_ = std::move(*made);
    // Not movable (it holds its lock): made in place.
    fontManager_.reset(new FontManager(NewFontManager()));
    *host_.Lock() = options.Host;
    return {};
  }

  Result<> Shutdown() override {
    taskbar_.reset();
    return {};
  }

  Result<> SetBadge(const std::string& text) override {
    return onCurrentWindow(
        [&](HWND window) -> Result<> { return overlay(window, text, badgeOptions_); });
  }

  Result<> SetCustomBadge(const std::string& text, const BadgeOptions& options) override {
    return onCurrentWindow([&](HWND window) -> Result<> { return overlay(window, text, options); });
  }

  Result<> RemoveBadge() override {
    return onCurrentWindow([&](HWND window) -> Result<> {
      badge_.reset();
      return taskbar_->SetOverlayIcon(window, nullptr);
    });
  }

  // The taskbar is made and released on the main thread, and looked at only there, so a call
  // that comes after the shut-down finds it gone rather than released under it.
  Result<> KoravelSetWindowBadge(const std::shared_ptr<application::Window>& window,
                                 const std::optional<std::string>& text) override {
    std::shared_ptr<application::ServiceHost> host = *host_.Lock();
    if (!host) return std::unexpected(Error("taskbar unavailable"));
    return host->InvokeSyncWithError([&]() -> Result<> {
      if (!taskbar_) return std::unexpected(Error("taskbar unavailable"));
      HWND handle = window ? static_cast<HWND>(window->NativeWindow()) : nullptr;
      if (handle == nullptr) return std::unexpected(Error("window not ready"));
      if (text) return overlay(handle, *text, badgeOptions_);
      badge_.reset();
      return taskbar_->SetOverlayIcon(handle, nullptr);
    });
  }

 private:
  // Runs `op` on the main thread with the current window's handle. Before Startup, without a
  // taskbar or without a current window there is nothing to badge, and that is no error.
  template <class F>
  Result<> onCurrentWindow(F&& op) {
    std::shared_ptr<application::ServiceHost> host = *host_.Lock();
    if (!host) return {};
    return host->InvokeSyncWithError([&]() -> Result<> {
      if (!taskbar_) return {};
      std::shared_ptr<application::Window> current = host->CurrentWindow();
      if (!current) return {};
      HWND window = static_cast<HWND>(current->NativeWindow());
      if (window == nullptr) return std::unexpected(Error("window native handle unavailable"));
      return op(window);
    });
  }

  // Draws the badge, hands its icon to the taskbar and destroys the icon again.
  Result<> overlay(HWND window, const std::string& text, const BadgeOptions& options) {
    const unsigned dpi = w32::GetDpiForWindow(w32::procGetDesktopWindow());
    Result<std::vector<std::uint8_t>> png = badgePNG(text, options, *fontManager_, dpi);
    if (!png) return std::unexpected(png.error());
    Result<w32::UniqueIcon> icon = w32::CreateSmallHIconFromImage(*png);
    if (!icon) return std::unexpected(icon.error());
    badge_ = text;
    return taskbar_->SetOverlayIcon(window, icon->get());
  }

  BadgeOptions badgeOptions_;
  taskbarMaker makeTaskbar_;
  // Set by Startup; the badge operations may come from any thread.
  conc::Guarded<std::shared_ptr<application::ServiceHost>, std::mutex> host_;
  // Touched on the main thread only.
  std::unique_ptr<taskbarOverlay> taskbar_;
  std::unique_ptr<FontManager> fontManager_;
  std::optional<std::string> badge_;
};

}  // namespace

taskbarMaker systemTaskbar() {
  return []() -> Result<std::unique_ptr<taskbarOverlay>> {
    Result<w32::TaskbarList3> list = w32::NewTaskbarList3();
    if (!list) return std::unexpected(list.error());
    return std::make_unique<shellTaskbar>(std::move(*list));
  };
}

std::unique_ptr<platformDock> newWindowsDock(BadgeOptions options, taskbarMaker taskbar) {
  return std::make_unique<windowsDock>(std::move(options), std::move(taskbar));
}

std::unique_ptr<platformDock> newPlatformDock(BadgeOptions options) {
  return newWindowsDock(std::move(options), systemTaskbar());
}

}  // namespace fenro::services::dock
