/*
 * Connects context menus to the application's registry of them by name. Update refreshes the menu
 * and then registers it, and Destroy only takes the name out again. The registry holds shared
 * pointers behind a guard, and lookups return their own references, so a menu found stays valid
 * after its name is removed.
 */
#include "framework/pkg/application/menu/context_menu.hpp"

#include "framework/pkg/application/host/menu_host.hpp"

namespace fenro::application {

Result<> ContextMenu::Update() {
  Result<> updated = Menu::Update();
  if (menuHost* host = processHost<menuHost>()) {
    // shared_from_this needs the menu to be owned by a shared_ptr already.
    host->contextMenus().Add(name_, std::static_pointer_cast<ContextMenu>(shared_from_this()));
  }
  return updated;
}

void ContextMenu::Destroy() {
  if (menuHost* host = processHost<menuHost>()) host->contextMenus().Remove(name_);
}

std::shared_ptr<ContextMenu> ContextMenuManager::New() const {
  return std::make_shared<ContextMenu>();
}

void ContextMenuManager::Add(const std::string& name, std::shared_ptr<ContextMenu> menu) {
  std::shared_ptr<ContextMenu> replaced;
  {
    auto held = contextMenus_.Lock();
    // A new name gets a null slot here, so `replaced` is then null.
    auto& slot = (*held)[name];
    replaced = std::exchange(slot, std::move(menu));
  }
  // `replaced` goes after the lock: the last reference may take its items with it.
}

void ContextMenuManager::Remove(const std::string& name) {
  // Declared outside the locked block, so a last reference is released only after the lock.
  std::shared_ptr<ContextMenu> removed;
  {
    auto held = contextMenus_.Lock();
    auto it = held->find(name);
    if (it == held->end()) return;
    removed = std::move(it->second);
    held->erase(it);
  }
}

// The bool tells a missing name from one registered with a null menu.
std::pair<std::shared_ptr<ContextMenu>, bool> ContextMenuManager::Get(
    const std::string& name) const {
  auto held = contextMenus_.RLock();
  auto it = held->find(name);
  if (it == held->end()) return {nullptr, false};
  return {it->second, true};
}

std::vector<std::shared_ptr<ContextMenu>> ContextMenuManager::GetAll() const {
  auto held = contextMenus_.RLock();
  std::vector<std::shared_ptr<ContextMenu>> all;
  all.reserve(held->size());
  for (const auto& [name, menu] : *held) all.push_back(menu);
  return all;
}

}  // namespace fenro::application
