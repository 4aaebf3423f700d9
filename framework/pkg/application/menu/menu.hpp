#pragma once

// The platform-independent menu model: a Menu is an ordered list of MenuItems (text, separator,
// checkbox, radio, submenu) with labels, state, accelerators, images and click callbacks. The
// native side builds menus from it and attaches a counterpart to every item it shows, so that a
// later change of an item reaches the native item at once; clicks come back as handleClick.
//
// Menus and items have no lock of their own: one task builds them; afterwards the setters store
// the field and call the native counterpart on the calling task. Item ids come from one
// process-wide counter and every item made by the Add family is kept in one process-wide registry
// by id, so a native click can find it.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/pkg/application/keys/accelerator.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

class Menu;
class MenuItem;

// A standard item or submenu (see menu_roles.hpp); 0 is none.
enum class Role : unsigned;

enum class menuItemType { text = 0, separator = 1, checkbox = 2, radio = 3, submenu = 4 };

// A page's request to open a registered context menu at a point, with a text handed to the
// clicked item's callback.
struct ContextMenuData {
  std::string Id;      // JSON "id": the registered name
  std::int64_t X = 0;  // JSON "x": CSS pixels of the page, from the client area's left edge
  std::int64_t Y = 0;  // JSON "y"
  std::string Data;    // JSON "data"
  friend bool operator==(const ContextMenuData&, const ContextMenuData&) = default;
};

// What a click callback receives: "clickedMenuItem", "contextMenuData" (only for an item opened
// from a context menu) and "menuItemIsChecked" (only for checkbox and radio items).
class Context {
 public:
  Context() = default;
  explicit Context(std::map<std::string, std::any> values) : values_(std::move(values)) {}

  // None when absent.
  [[nodiscard]] std::shared_ptr<MenuItem> ClickedMenuItem() const;
  // False when absent.
  [[nodiscard]] bool IsChecked() const;
  // Empty when absent.
  [[nodiscard]] std::string ContextMenuData() const;

 private:
  std::map<std::string, std::any> values_;
};

using MenuItemCallback = std::function<void(const Context&)>;

// The native counterpart of one item, attached by the native build that last included it. Its
// operations run on whatever task calls the model's setters.
class menuItemImpl {
 public:
  virtual ~menuItemImpl() = default;
  // Removes the native item.
  virtual void destroy() = 0;
  virtual void setAccelerator(const accelerator& accel) = 0;
  virtual void setBitmap(const std::vector<std::uint8_t>& png) = 0;
  virtual void setChecked(bool checked) = 0;
  virtual void setDisabled(bool disabled) = 0;
  virtual void setHidden(bool hidden) = 0;
  virtual void setLabel(const std::string& label) = 0;
  virtual void setTooltip(const std::string& tooltip) = 0;
};

// The native counterpart of a Menu, made by its first Update while the application runs (by the
// platform's newMenuImpl) and kept for the menu's life.
class menuImpl {
 public:
  virtual ~menuImpl() = default;
  // Rebuilds the native form from the menu's items, on the calling thread; it reports its own
  // failures through the application's error handling.
  virtual void update() = 0;
};

class MenuItem : public std::enable_shared_from_this<MenuItem> {
  struct made {};

 public:
  // Takes the next id; registers nothing. Use the Add family or NewMenuItem and its kin.
  MenuItem(made, menuItemType kind, std::string label);
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;

  // Setters store the field and hand the new value to the native counterpart, when there is one.
  MenuItem& SetLabel(std::string label);
  MenuItem& SetTooltip(std::string tooltip);
  MenuItem& SetChecked(bool checked);
  MenuItem& SetHidden(bool hidden);
  // PNG bytes; empty for none.
  MenuItem& SetBitmap(std::vector<std::uint8_t> png);
  MenuItem& SetEnabled(bool enabled);
  // A text that does not parse is reported as "invalid accelerator: <cause>" and changes nothing.
  MenuItem& SetAccelerator(std::string_view text);
  // Forgets the accelerator; the native item is left as it is.
  MenuItem& RemoveAccelerator();
  MenuItem& SetRole(Role role);
  MenuItem& OnClick(MenuItemCallback callback);

  [[nodiscard]] std::uint64_t ID() const { return id_; }
  [[nodiscard]] const std::string& Label() const { return label_; }
  [[nodiscard]] const std::string& Tooltip() const { return tooltip_; }
  [[nodiscard]] bool Enabled() const { return !disabled_; }
  [[nodiscard]] bool Checked() const { return checked_; }
  [[nodiscard]] bool Hidden() const { return hidden_; }
  [[nodiscard]] const std::vector<std::uint8_t>& Bitmap() const { return bitmap_; }
  // The accelerator's canonical text; empty without one.
  [[nodiscard]] std::string GetAccelerator() const;
  [[nodiscard]] const std::optional<accelerator>& Accelerator() const { return accelerator_; }
  [[nodiscard]] Role GetRole() const { return role_; }
  [[nodiscard]] menuItemType Kind() const { return kind_; }
  [[nodiscard]] bool HasCallback() const { return static_cast<bool>(callback_); }
  [[nodiscard]] const std::shared_ptr<Menu>& GetSubmenu() const { return submenu_; }
  [[nodiscard]] bool IsSeparator() const { return kind_ == menuItemType::separator; }
  [[nodiscard]] bool IsCheckbox() const { return kind_ == menuItemType::checkbox; }
  [[nodiscard]] bool IsRadio() const { return kind_ == menuItemType::radio; }
  [[nodiscard]] bool IsSubmenu() const { return kind_ == menuItemType::submenu; }
  [[nodiscard]] const std::optional<ContextMenuData>& contextMenuData() const {
    return contextMenuData_;
  }
  // For a radio item after its menu's Update: every item of its group, itself included.
  [[nodiscard]] std::vector<std::shared_ptr<MenuItem>> radioGroupMembers() const;

  // A copy with the same id (not registered), state, callback, kind and role, a copy of the
  // submenu, the accelerator and the context data; no native counterpart and no radio group.
  [[nodiscard]] std::shared_ptr<MenuItem> Clone() const;
  // Unregisters the item, removes its native item, destroys its submenu and forgets its context
  // data, accelerator, callback and radio group.
  void Destroy();
  // Stores the data on the item and on every item of its submenu, recursively.
  void setContextData(const ContextMenuData& data);
  // A click as the menu would make it: checkbox and radio state are settled on the caller's
  // thread (and the native check marks with them), then the callback, when there is one, runs on
  // a task of its own with the click's Context; a panic in it is handled there.
  void handleClick();

  // For native builders: the counterpart the setters reach; the last build wins. A destroyed item
  // keeps its last one.
  [[nodiscard]] const std::shared_ptr<menuItemImpl>& impl() const { return impl_; }
  void setImpl(std::shared_ptr<menuItemImpl> impl) { impl_ = std::move(impl); }
  // Replaces the child menu; the standard submenus fill theirs this way.
  void setSubmenu(std::shared_ptr<Menu> submenu) { submenu_ = std::move(submenu); }

 private:
  friend class Menu;
  friend std::shared_ptr<MenuItem> newMenuItem(menuItemType kind, std::string label,
                                               bool registered, bool checked);

  std::uint64_t id_;  // only a clone's is set after construction
  std::string label_;
  std::string tooltip_;
  bool disabled_ = false;
  bool checked_ = false;
  bool hidden_ = false;
  std::vector<std::uint8_t> bitmap_;
  std::shared_ptr<Menu> submenu_;
  MenuItemCallback callback_;
  const menuItemType kind_;
  std::optional<accelerator> accelerator_;
  Role role_{};
  std::optional<ContextMenuData> contextMenuData_;
  std::shared_ptr<menuItemImpl> impl_;
  // Weak: a radio item is a member of its own group.
  std::vector<std::weak_ptr<MenuItem>> radioGroupMembers_;
};

class Menu : public std::enable_shared_from_this<Menu> {
 public:
  Menu() = default;
  explicit Menu(std::string label) : label_(std::move(label)) {}
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;
  virtual ~Menu() = default;

  // Each appends a registered item and returns it.
  std::shared_ptr<MenuItem> Add(std::string label);
  std::shared_ptr<MenuItem> AddCheckbox(std::string label, bool checked);
  std::shared_ptr<MenuItem> AddRadio(std::string label, bool checked);
  // Appends an unregistered separator (it still takes an id).
  void AddSeparator();
  // Appends a submenu item and returns its child menu.
  std::shared_ptr<Menu> AddSubmenu(std::string label);
  // Appends the role's item, when the role makes one.
  Menu& AddRole(Role role);
  // Section headers have no native form on this platform: adds nothing.
  Menu& AddSectionHeader(std::string_view label);

  // Builds or rebuilds the native form: nothing without an application or before it runs; the
  // radio groups are settled first. The error is the platform's when it cannot make native
  // menus.
  Result<> Update();
  // Empties the list. The items stay registered while the menu has a native form (a click on the
  // shown native menu may still come), until the next Clear.
  void Clear();
  // Destroys every item and empties the list.
  void Destroy();

  Menu& SetLabel(std::string label);
  [[nodiscard]] const std::string& Label() const { return label_; }
  // Depth first, a submenu before the next item; none when absent.
  [[nodiscard]] std::shared_ptr<MenuItem> FindByLabel(std::string_view label) const;
  [[nodiscard]] std::shared_ptr<MenuItem> FindByRole(Role role) const;
  // Removes the first occurrence of the item (by identity) and stops; the submenus of the items
  // before it are searched on the way, later ones are not.
  void RemoveMenuItem(const std::shared_ptr<MenuItem>& item);
  // None outside 0 to count - 1.
  [[nodiscard]] std::shared_ptr<MenuItem> ItemAt(int index) const;
  [[nodiscard]] const std::vector<std::shared_ptr<MenuItem>>& Items() const { return items_; }
  [[nodiscard]] std::shared_ptr<Menu> Clone() const;
  // A missing menu changes nothing; the other menu is left as it is.
  Menu& Append(const std::shared_ptr<Menu>& other);
  Menu& Prepend(const std::shared_ptr<Menu>& other);
  // Stores the data on every item and, recursively, on every item of every submenu.
  void setContextData(const ContextMenuData& data);

  // For native builders: the menu's own native form, made by its first Update while running.
  [[nodiscard]] menuImpl* impl() const { return impl_.get(); }
  // Groups the radio items: a run of radio items between two other items is one group; groups
  // never cross submenu borders.
  void processRadioGroups();

 private:
  std::vector<std::shared_ptr<MenuItem>> items_;
  std::string label_;
  std::vector<std::uint64_t> retiredIDs_;
  std::unique_ptr<menuImpl> impl_;
};

[[nodiscard]] std::shared_ptr<Menu> NewMenu();
// Registered items of each kind, not yet in any menu.
[[nodiscard]] std::shared_ptr<MenuItem> NewMenuItem(std::string label);
[[nodiscard]] std::shared_ptr<MenuItem> NewMenuItemSeparator();
[[nodiscard]] std::shared_ptr<MenuItem> NewMenuItemCheckbox(std::string label, bool checked);
[[nodiscard]] std::shared_ptr<MenuItem> NewMenuItemRadio(std::string label, bool checked);
// A submenu item whose child menu has the same label.
[[nodiscard]] std::shared_ptr<MenuItem> NewSubMenuItem(std::string label);

// The process-wide registry of items by id; each call holds its mutex for its whole work.
void addToMenuItemMap(const std::shared_ptr<MenuItem>& item);
[[nodiscard]] std::shared_ptr<MenuItem> getMenuItemByID(std::uint64_t id);
void removeMenuItemByID(std::uint64_t id);

// "This menu changed": said by a menu's platform half once it has rebuilt its native menu, so that
// what shows the same model elsewhere (a tray's popup) follows it. Listeners run on the caller's
// thread, outside the lock of their list; the function given back removes the listener.
[[nodiscard]] std::function<void()> onMenuChanged(std::function<void(const Menu&)> listener);
void menuChanged(const Menu& menu);

}  // namespace fenro::application
