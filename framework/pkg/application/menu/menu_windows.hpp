#pragma once

// Native menus on Windows. A Win32Menu is a menu bar or popup menu built from a Menu: windows use
// it for their menu bar and their context menus, the tray for its menu. Every build gives each
// item a native counterpart (windowsMenuItem), so that a later change of the item's label, state or
// image reaches the native item at once, and numbers the entries from 0x8401; a chosen command
// comes back through ProcessCommand. windowsMenu is the counterpart that Update of a Menu makes.
//
// A Win32Menu is built, shown and destroyed on the main thread. Showing a popup runs a modal loop
// there, inside which closures dispatched to the main thread keep running: a rebuild asked for
// meanwhile (requestUpdate) waits until the popup closes, and a Destroy meanwhile releases the
// native menu only then.
//
// Usage, as the tray does it:
//   auto menu = Win32Menu::New({.isPopup = true, .parent = trayWindow, .menuData = model});
//   menu->Update();                      // build; errors go to the application's error handling
//   menu->ShowAtCursor();                // modal until the popup closes
//   // in the owner's procedure, for WM_COMMAND:
//   menu->ProcessCommand(LOWORD(wParam));
//   menu->Destroy();

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "framework/pkg/application/menu/menu.hpp"
#include "framework/pkg/application/menu/native_menu.hpp"
#include "framework/pkg/w32/handles_windows.hpp"

namespace fenro::application {

class WebviewWindow;

// The native submenus of hidden items, which no menu holds; one set per builder.
class detachedSubmenuSet {
 public:
  void add(HMENU menu);
  void remove(HMENU menu);
  // Destroys every handle and empties the set.
  void destroyAll();

 private:
  std::mutex mu_;
  std::set<HMENU> menus_;
};

class RadioGroup {
 public:
  struct member {
    std::int64_t ID;
    std::shared_ptr<MenuItem> item;
  };
  void Add(std::int64_t id, std::shared_ptr<MenuItem> item);
  // The first and the last member's id; a group always has a member.
  [[nodiscard]] std::pair<std::int64_t, std::int64_t> Bounds() const;
  // A member's id; an item that is not a member is a fatal error.
  [[nodiscard]] std::int64_t MenuID(const MenuItem& item) const;
  [[nodiscard]] const std::vector<member>& members() const { return members_; }

 private:
  std::vector<member> members_;
};

// The native counterpart of one item. Its operations run on whatever task calls the model's
// setters; once its builder has released the native menu it keeps the state and touches nothing
// native.
class windowsMenuItem final : public menuItemImpl {
 public:
  windowsMenuItem(std::shared_ptr<Menu> parent, const std::shared_ptr<MenuItem>& item, HMENU menu,
                  std::int64_t id, std::shared_ptr<detachedSubmenuSet> detached);

  // Removes the native item; the submenu it opened is released with the build.
  void destroy() override;
  // The new text shows at the item's next change or the next build.
  void setAccelerator(const accelerator&) override {}
  void setBitmap(const std::vector<std::uint8_t>& png) override;
  void setChecked(bool checked) override;
  void setDisabled(bool disabled) override;
  void setHidden(bool hidden) override;
  void setLabel(const std::string& label) override;
  // No native menu on Windows shows tooltips.
  void setTooltip(const std::string&) override {}

  [[nodiscard]] bool Checked() const;
  [[nodiscard]] bool Enabled() const;
  [[nodiscard]] bool IsSeparator() const { return kind_ == menuItemType::separator; }
  [[nodiscard]] bool IsCheckbox() const { return kind_ == menuItemType::checkbox; }
  [[nodiscard]] bool IsRadio() const { return kind_ == menuItemType::radio; }

  // For the builder: the native submenu this item opens, and the bitmap setBitmap made.
  void setSubmenu(HMENU submenu);
  [[nodiscard]] w32::UniqueBitmap takeBitmap();
  // The builder released the native menu: nothing native is touched from now on.
  void detach();

 private:
  void update();

  mutable std::mutex mu_;
  std::weak_ptr<Menu> parent_;
  std::weak_ptr<MenuItem> menuItem_;
  HMENU hMenu_;
  const std::int64_t id_;
  std::string label_;
  bool disabled_;
  bool checked_;
  const menuItemType kind_;
  bool hidden_;
  HMENU submenu_ = nullptr;
  std::shared_ptr<detachedSubmenuSet> detachedSubmenus_;
  w32::UniqueBitmap bitmap_;
};

class Win32Menu : public std::enable_shared_from_this<Win32Menu> {
 public:
  struct options {
    // A popup (CreatePopupMenu) rather than a menu bar (CreateMenu); its submenus are of the
    // same kind.
    bool isPopup = false;
    // The Menu's own native form (windowsMenu), built by the rules of its own that
    // nativemenu::rulesOf gives; isPopup is then not read.
    bool menuCounterpart = false;
    // The owner: where chosen commands arrive as WM_COMMAND and whom a popup belongs to.
    HWND parent = nullptr;
    // Set only for a window's menu bar: its accelerators are bound on that window, otherwise on
    // the application.
    WebviewWindow* parentWindow = nullptr;
    // The model; the native menu does not keep it alive.
    std::shared_ptr<Menu> menuData;
  };

  [[nodiscard]] static std::shared_ptr<Win32Menu> New(options o);
  Win32Menu(const Win32Menu&) = delete;
  Win32Menu& operator=(const Win32Menu&) = delete;
  ~Win32Menu();

  // Rebuilds the native menu from the model. A failure is reported through the application's
  // error handling and keeps the previous native menu, its ids and counterparts.
  void Update();
  // Shows the popup at a screen point, opening above it (a tray menu).
  void ShowAt(int x, int y);
  void ShowAtCursor();
  // Shows the popup at a screen point until it closes; `contextMenu` opens it below the point. A
  // menu already shown returns at once.
  void showAt(int x, int y, bool contextMenu);
  // Handles one chosen command; false when the id is none of this menu's.
  bool ProcessCommand(std::uint16_t id);
  // Rebuilds now, or once the popup has closed when it is shown; nothing once destroyed.
  void requestUpdate();
  // Brings a checkbox's or checked radio item's native check mark in line with the model.
  void UpdateMenuItem(const std::shared_ptr<MenuItem>& item);
  // Releases everything native (once the popup has closed, when it is shown).
  void Destroy();
  void OnMenuOpen(std::function<void()> fn) { onMenuOpen_ = std::move(fn); }
  void OnMenuClose(std::function<void()> fn) { onMenuClose_ = std::move(fn); }

  // The current native menu; null before the first Update and after Destroy.
  [[nodiscard]] HMENU handle() const { return menu_; }
  [[nodiscard]] HWND parent() const { return parent_; }
  // A menu bar is built before its window exists.
  void setParent(HWND parent) { parent_ = parent; }
  // The model of the next build (the tray's menu replaced).
  void setMenuData(const std::shared_ptr<Menu>& menu) { menuData_ = menu; }
  [[nodiscard]] bool isShowing() const { return isShowing_.load(); }
  [[nodiscard]] bool destroyed() const { return destroyed_; }

 private:
  explicit Win32Menu(options o);

  // One build's native state.
  struct built {
    HMENU menu = nullptr;
    std::map<std::int64_t, std::shared_ptr<MenuItem>> mapping;
    std::map<const MenuItem*, std::vector<std::int64_t>> checkboxItems;
    std::map<const MenuItem*, std::vector<RadioGroup>> radioGroups;
    std::vector<w32::UniqueBitmap> bitmaps;
    std::shared_ptr<detachedSubmenuSet> detachedSubmenus = std::make_shared<detachedSubmenuSet>();
    std::vector<std::shared_ptr<windowsMenuItem>> counterparts;
  };

  [[nodiscard]] static Result<w32::UniqueMenu> newMenu(bool popup);
  [[nodiscard]] Result<> buildMenu(HMENU handle, const std::shared_ptr<Menu>& menu);
  void bindAccelerator(const std::shared_ptr<MenuItem>& item);
  void unbindAccelerator(const MenuItem& item);
  // Frees a build's images, submenus of hidden items and menu, and detaches its counterparts.
  static void release(built& old);
  void updateRadioGroup(const MenuItem& item);
  void releaseNow();

  const nativemenu::builderRules rules_;
  HWND parent_;
  WebviewWindow* parentWindow_;
  std::weak_ptr<Menu> menuData_;
  HMENU menu_ = nullptr;
  built current_;
  std::int64_t currentMenuID_ = 0;
  std::function<void()> onMenuOpen_;
  std::function<void()> onMenuClose_;
  std::atomic<bool> isShowing_{false};
  std::atomic<bool> updatePending_{false};
  bool destroyed_ = false;
  bool released_ = false;
};

// The counterpart that Update of a Menu makes: a popup numbered from 1 that nothing shows, and so
// keeps no check marks. It attaches native counterparts to the items and binds their accelerators
// on the application.
class windowsMenu final : public menuImpl {
 public:
  explicit windowsMenu(Menu& menu);
  ~windowsMenu() override;
  void update() override;

 private:
  Menu& menu_;
  std::shared_ptr<Win32Menu> native_;
};

}  // namespace fenro::application
