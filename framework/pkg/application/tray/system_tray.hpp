#pragma once

// One icon in the notification area, as the framework models it on every platform. A tray is
// configured before the application runs and gets its platform half when it does; from then on
// every change is carried to that half on the main thread.
//
//   auto tray = app->SystemTray.New();
//   tray->SetIcon(png).SetMenu(menu);
//   tray->SetTooltip("Koravel");
//   tray->OnClick([] { ... });   // handlers run on the main thread and must not block

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "framework/pkg/application/host/tray_host.hpp"
#include "framework/pkg/application/screens/screen.hpp"
#include "framework/pkg/application/window/window.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

class Menu;

// Placement of the icon beside its label on platforms that show one; Windows ignores it.
using IconPosition = int;
inline constexpr IconPosition defaultIconPosition = 7;

// The window a click on the icon shows and hides.
struct WindowAttachConfig {
  std::shared_ptr<application::Window> Window;
  // Distance from the screen edge, in device-independent pixels.
  int Offset = 0;
  // Kept with the attachment; nothing on Windows depends on it.
  std::chrono::milliseconds Debounce{200};
};

// The platform half of a tray. Every operation is called on the main thread.
class systemTrayImpl {
 public:
  virtual ~systemTrayImpl() = default;
  virtual void Hide() = 0;
  virtual void Show() = 0;
  // The icon's screen rectangle.
  [[nodiscard]] virtual Result<Rect> bounds() = 0;
  // Removes the icon and frees everything; later calls change nothing on screen.
  virtual void destroy() = 0;
  [[nodiscard]] virtual Result<std::shared_ptr<Screen>> getScreen() = 0;
  virtual void openMenu() = 0;
  // Places the window next to the icon.
  virtual Result<> positionWindow(const std::shared_ptr<application::Window>& window,
                                  int offset) = 0;
  // Creates the platform tray from the model's values.
  virtual void run() = 0;
  virtual void setDarkModeIcon(const std::vector<std::uint8_t>& icon) = 0;
  virtual void setIcon(const std::vector<std::uint8_t>& icon) = 0;
  virtual void setIconPosition(IconPosition position) = 0;
  virtual void setLabel(const std::string& label) = 0;
  // Builds, refreshes or (for none) removes the popup menu.
  virtual void setMenu(const std::shared_ptr<Menu>& menu) = 0;
  virtual void setTemplateIcon(const std::vector<std::uint8_t>& icon) = 0;
  virtual void setTooltip(const std::string& tooltip) = 0;
};

class SystemTray final : public systemTrayRunnable,
                         public std::enable_shared_from_this<SystemTray> {
 public:
  using Handler = std::function<void()>;

  // Trays are made by SystemTrayManager::New.
  SystemTray(trayHost& host, unsigned id);
  SystemTray(const SystemTray&) = delete;
  SystemTray& operator=(const SystemTray&) = delete;

  [[nodiscard]] unsigned ID() const { return id_; }
  // The application the tray belongs to.
  [[nodiscard]] trayHost& host() const { return host_; }

  // --- setters
  void SetLabel(const std::string& label);
  void SetTooltip(const std::string& tooltip);
  // Before the tray runs these store the value; afterwards they only reach the platform half,
  // and the stored value stays as it was.
  SystemTray& SetIcon(std::vector<std::uint8_t> icon);
  SystemTray& SetDarkModeIcon(std::vector<std::uint8_t> icon);
  SystemTray& SetIconPosition(IconPosition position);
  // Stored as the icon, marked as a template image.
  SystemTray& SetTemplateIcon(std::vector<std::uint8_t> icon);
  // None removes the menu.
  SystemTray& SetMenu(std::shared_ptr<Menu> menu);
  SystemTray& OnClick(Handler handler);
  SystemTray& OnRightClick(Handler handler);
  SystemTray& OnDoubleClick(Handler handler);
  SystemTray& OnRightDoubleClick(Handler handler);
  SystemTray& OnMouseEnter(Handler handler);
  SystemTray& OnMouseLeave(Handler handler);
  // Given to the platform popup menu when it is built.
  SystemTray& OnMenuOpen(Handler handler);
  SystemTray& OnMenuClose(Handler handler);
  SystemTray& AttachWindow(std::shared_ptr<application::Window> window);
  SystemTray& WindowOffset(int offset);
  SystemTray& WindowDebounce(std::chrono::milliseconds debounce);

  // --- reading (for the platform half too)
  [[nodiscard]] std::string Label() const;
  // The tooltip, or the label when the tooltip is empty.
  [[nodiscard]] std::string tooltipOrLabel() const;
  [[nodiscard]] std::vector<std::uint8_t> icon() const;
  [[nodiscard]] std::vector<std::uint8_t> darkModeIcon() const;
  [[nodiscard]] IconPosition iconPosition() const;
  [[nodiscard]] bool isTemplateIcon() const;
  [[nodiscard]] std::shared_ptr<Menu> menu() const;
  [[nodiscard]] WindowAttachConfig attachedWindow() const;
  // Empty when not set.
  [[nodiscard]] Handler clickHandler() const;
  [[nodiscard]] Handler rightClickHandler() const;
  [[nodiscard]] Handler doubleClickHandler() const;
  [[nodiscard]] Handler rightDoubleClickHandler() const;
  [[nodiscard]] Handler mouseEnterHandler() const;
  [[nodiscard]] Handler mouseLeaveHandler() const;
  [[nodiscard]] Handler onMenuOpen() const;
  [[nodiscard]] Handler onMenuClose() const;

  // --- actions: without a platform half they do nothing
  void Show();
  void Hide();
  // Only when the tray has a menu.
  void OpenMenu();
  void ShowMenu() { OpenMenu(); }

  // --- attached window
  void ToggleWindow();
  void ShowWindow();
  void HideWindow();
  // "system tray not running" before the platform half exists.
  Result<> PositionWindow(const std::shared_ptr<application::Window>& window, int offset);

  // --- lifecycle
  // Called once the application runs: the defaults for the handlers, then the platform half,
  // created on the main thread. Only the first call does anything.
  void Run() override;
  // Removes the tray from the application and destroys its platform half; on the main thread.
  void Destroy();
  // Destroys the platform half without touching the application's registry; on the main thread.
  // A tray destroyed before it runs never starts.
  void destroy() override;

 private:
  // The platform half, or nullptr before the tray runs (read under mu_).
  systemTrayImpl* platformHalf() const;
  // Runs `op` with the platform half on the main thread and waits; false without a platform half.
  bool onPlatform(const std::function<void(systemTrayImpl&)>& op);

  trayHost& host_;
  const unsigned id_;

  mutable std::shared_mutex textLock_;
  std::string label_;
  std::string tooltip_;

  // Everything below; the platform half reads the values on the main thread while setters may
  // run on any task.
  mutable std::mutex mu_;
  std::vector<std::uint8_t> icon_;
  std::vector<std::uint8_t> darkModeIcon_;
  IconPosition iconPosition_ = defaultIconPosition;
  bool isTemplateIcon_ = false;
  std::shared_ptr<Menu> menu_;
  WindowAttachConfig attachedWindow_;
  Handler clickHandler_;
  Handler rightClickHandler_;
  Handler doubleClickHandler_;
  Handler rightDoubleClickHandler_;
  Handler mouseEnterHandler_;
  Handler mouseLeaveHandler_;
  Handler onMenuOpen_;
  Handler onMenuClose_;
  // Set by the first Run, and by destroy.
  bool started_ = false;
  std::unique_ptr<systemTrayImpl> impl_;
};

// Makes trays and keeps them in the application's registry.
class SystemTrayManager {
 public:
  explicit SystemTrayManager(trayHost& host) : host_(host) {}
  // What its trays are handed of the application.
  [[nodiscard]] trayHost& host() const { return host_; }

  // The next tray (ids from 1), registered with the application and run with it: at once when it
  // runs, else when it starts.
  std::shared_ptr<SystemTray> New();
  // Removes the tray from the registry, then destroys its platform half.
  void destroy(SystemTray& tray);

 private:
  trayHost& host_;
};

}  // namespace fenro::application
