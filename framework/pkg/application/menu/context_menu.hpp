#pragma once

// Context menus: menus registered on the application under a name, which a window opens at a
// point its page gives, with a text the page attaches for the clicked item's callback.

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/pkg/application/menu/menu.hpp"
#include "framework/pkg/conc/guarded.hpp"

namespace fenro::application {

// A Menu with the name it registers itself under; every operation of Menu applies to it.
class ContextMenu : public Menu {
 public:
  explicit ContextMenu(std::string name = {}) : name_(std::move(name)) {}

  [[nodiscard]] const std::string& Name() const { return name_; }
  // The menu's Update, then registration under the name on the application, when there is one
  // (also when the native update failed: the error is returned all the same).
  Result<> Update();
  // Forgets the registration; the items are left as they are (Menu::Destroy destroys them).
  void Destroy();

 private:
  std::string name_;
};

// The application's registry of context menus by name.
class ContextMenuManager {
 public:
  // A new empty menu with an empty name; not registered.
  [[nodiscard]] std::shared_ptr<ContextMenu> New() const;
  // Registers the menu under the name, replacing an earlier one (which is left as it is).
  void Add(const std::string& name, std::shared_ptr<ContextMenu> menu);
  // A name that is not registered changes nothing.
  void Remove(const std::string& name);
  [[nodiscard]] std::pair<std::shared_ptr<ContextMenu>, bool> Get(const std::string& name) const;
  // In no fixed order.
  [[nodiscard]] std::vector<std::shared_ptr<ContextMenu>> GetAll() const;

 private:
  conc::Guarded<std::unordered_map<std::string, std::shared_ptr<ContextMenu>>> contextMenus_;
};

}  // namespace fenro::application
