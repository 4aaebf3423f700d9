#pragma once

// The Windows half of a tray: a notification-area icon of a message-only window of its own. It
// shows the light or the dark icon by the taskbar's theme, the tray's tooltip (or label) as the
// tip, turns the icon's version-4 notifications into the tray's handlers, shows the tray menu as
// a popup at the icon, places an attached window next to the icon, and is added again when the
// taskbar restarts. Everything here runs on the main thread.

// The other system headers need windows.h first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "framework/pkg/application/tray/system_tray.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/w32/geometry.hpp"
#include "framework/pkg/w32/handles_windows.hpp"

namespace fenro::application {

class Menu;

// The tray's popup menu as the tray drives it; the native menus make it. Destroying it releases
// the native menu.
class trayPopupMenu {
 public:
  virtual ~trayPopupMenu() = default;
  // Opens above the screen point (the tray's placement) and returns when the menu closes; a
  // second showing while it is open returns at once.
  virtual void showAt(int x, int y) = 0;
  // A command of the tray window's WM_COMMAND; true when it was one of this menu's.
  virtual bool processCommand(WORD id) = 0;
  // Shows `menu` from its next rebuild on.
  virtual void setModel(std::shared_ptr<Menu> menu) = 0;
  // Rebuilds from the model: at once, or once the showing menu has closed.
  virtual void requestUpdate() = 0;
  // The model it was last pointed at.
  [[nodiscard]] virtual const Menu* model() const = 0;
};

// The system's side of a tray, in one record so that a test can record the shell calls, and
// stand in where Wine has no answer (it has no Shell_NotifyIconGetRect).
struct trayShell {
  // Shell_NotifyIconW; false when the shell refused (the thread's last error tells why).
  std::function<bool(DWORD message, NOTIFYICONDATAW& data)> notifyIcon;
  // The icon's rectangle in physical screen pixels (GetSystrayBounds).
  std::function<Result<w32::RECT>(HWND window, UINT id)> iconRect;
  // The taskbar's edge and rectangle, or none (GetTaskbarPosition).
  std::function<std::optional<APPBARDATA>()> taskbarPosition;
  // A popup menu owned by the tray window `parent`, showing `menu`, with the tray's hooks run
  // around each showing.
  std::function<Result<std::unique_ptr<trayPopupMenu>>(HWND parent, std::shared_ptr<Menu> menu,
                                                       SystemTray::Handler onOpen,
                                                       SystemTray::Handler onClose)>
      newPopupMenu;
};

// The system's own calls; the popup menus are native menus (Win32Menu).
[[nodiscard]] trayShell systemTrayShell();

// The built-in 64 by 64 PNG pictures for light and dark taskbars.
[[nodiscard]] std::span<const std::uint8_t> builtInTrayIcon(bool dark);

class windowsSystemTray final : public systemTrayImpl {
 public:
  // The message the shell sends the tray window for the icon's notifications.
  static constexpr UINT kCallbackMessage = WM_USER + 1;

  windowsSystemTray(SystemTray& parent, trayHost& host, trayShell shell);
  ~windowsSystemTray() override;
  windowsSystemTray(const windowsSystemTray&) = delete;
  windowsSystemTray& operator=(const windowsSystemTray&) = delete;

  void Hide() override;
  void Show() override;
  Result<Rect> bounds() override;
  void destroy() override;
  Result<std::shared_ptr<Screen>> getScreen() override;
  void openMenu() override;
  Result<> positionWindow(const std::shared_ptr<application::Window>& window, int offset) override;
  void run() override;
  void setDarkModeIcon(const std::vector<std::uint8_t>& icon) override;
  void setIcon(const std::vector<std::uint8_t>& icon) override;
  void setIconPosition(IconPosition) override {}
  void setLabel(const std::string&) override { updateTooltip(); }
  void setMenu(const std::shared_ptr<Menu>& menu) override { updateMenu(menu); }
  void setTemplateIcon(const std::vector<std::uint8_t>&) override {}
  void setTooltip(const std::string&) override { updateTooltip(); }

  // Rebuilds the popup menu when it shows `menu`.
  void refreshMenu(const Menu& menu);

 private:
  // Adds the icon with its version, its current icon and tip; also the re-add after the taskbar
  // restarted.
  Result<> show();
  void updateIcon();
  void updateTooltip();
  void updateMenu(const std::shared_ptr<Menu>& menu);
  LRESULT wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void notification(WORD event);
  // A fresh record for this icon with `flags`.
  [[nodiscard]] NOTIFYICONDATAW record(UINT flags) const;
  // Takes ownership of a made icon and gives its handle.
  HICON own(w32::UniqueIcon icon);
  // Destroys every owned icon that none of the three handles refers to any longer.
  void releaseUnusedIcons();
  // The icon from the model's bytes, the executable's resource or the built-in picture.
  void chooseStartIcons();

  SystemTray& parent_;
  trayHost& host_;
  trayShell shell_;
  UINT uid_ = 0;
  w32::UniqueWindow window_;
  std::unique_ptr<trayPopupMenu> menu_;
  std::function<void()> cancelTheme_;
  std::function<void()> cancelMenuChanged_;
  // Whether the theme listener may still reach this tray; checked and cleared on the main thread.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  HICON lightModeIcon_ = nullptr;
  HICON darkModeIcon_ = nullptr;
  HICON currentIcon_ = nullptr;
  // The icons this tray made; each is destroyed once, when no handle above refers to it.
  std::vector<w32::UniqueIcon> ownedIcons_;
};

}  // namespace fenro::application
