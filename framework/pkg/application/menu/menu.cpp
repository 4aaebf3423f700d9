/*
 * Builds menus from shared items and turns a click into a task that runs the item's callback.
 * Items made here, separators apart, enter a process-wide registry by id, where getMenuItemByID
 * finds them. Setters store a value and pass it on to the native half if there is one.
 * Menu::Update, in a running application, links the radio groups and creates the native menu, so
 * radio clicks depend on it having run. The registry and the listener table each have their own
 * lock, and neither is held while listeners run or a removed item is released.
 */
#include "framework/pkg/application/menu/menu.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <unordered_map>
#include <vector>

#include "framework/pkg/application/host/menu_host.hpp"
#include "framework/pkg/application/menu/menu_roles.hpp"
#include "framework/pkg/conc/guarded.hpp"
#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::application {

namespace {

// Holds the last id handed out: the first item gets 1. Relaxed order is enough because only
// uniqueness matters.
std::atomic<std::uint64_t> lastItemID{0};

using itemRegistry =
    conc::Guarded<std::unordered_map<std::uint64_t, std::shared_ptr<MenuItem>>, std::mutex>;

// Created on first use, so it is ready even for an item made during static initialization; the
// language makes concurrent first calls wait.
itemRegistry& registry() {
  // Never freed: items are clicked from tasks that may outlive any scope.
  static auto* shared = new itemRegistry();
  return *shared;
}

using changeListeners =
    conc::Guarded<std::map<std::uint64_t, std::function<void(const Menu&)>>, std::mutex>;

changeListeners& menuChangeListeners() {
  // Never freed, like the item registry: a tray may stop listening during the process's exit.
  static auto* shared = new changeListeners();
  return *shared;
}

template <class T>
const T* valueOf(const std::map<std::string, std::any>& values, const std::string& key) {
  auto it = values.find(key);
  if (it == values.end()) return nullptr;
  // The pointer form of any_cast gives null for a wrong type instead of throwing. The stored type
  // must match T exactly, so a text has to be stored as std::string, not as a char pointer.
  return std::any_cast<T>(&it->second);
}

}  // namespace

std::shared_ptr<MenuItem> Context::ClickedMenuItem() const {
  const auto* item = valueOf<std::shared_ptr<MenuItem>>(values_, "clickedMenuItem");
  return item != nullptr ? *item : nullptr;
}

// The key is set only for checkbox and radio clicks; a plain item reads as unchecked.
bool Context::IsChecked() const {
  const bool* checked = valueOf<bool>(values_, "menuItemIsChecked");
  return checked != nullptr && *checked;
}

std::string Context::ContextMenuData() const {
  const std::string* data = valueOf<std::string>(values_, "contextMenuData");
  return data != nullptr ? *data : std::string();
}

// An item with an id already present replaces the earlier one, which matters for clones, as they
// share their original's id.
void addToMenuItemMap(const std::shared_ptr<MenuItem>& item) {
  registry().Lock()->insert_or_assign(item->ID(), item);
}

// Returns the function that ends the listening. A menuChanged call that copied the list before
// then may still run the listener once more.
std::function<void()> onMenuChanged(std::function<void(const Menu&)> listener) {
  static std::atomic<std::uint64_t> lastListenerID{0};
  const std::uint64_t id = ++lastListenerID;
  menuChangeListeners().Lock()->emplace(id, std::move(listener));
  return [id] { menuChangeListeners().Lock()->erase(id); };
}

void menuChanged(const Menu& menu) {
  std::vector<std::function<void(const Menu&)>> listeners;
  {
    auto held = menuChangeListeners().Lock();
    // Copied so that listeners run without the lock: one may add or remove listeners, which would
    // deadlock on this mutex otherwise. The map's ascending ids make them run in order of
    // registration.
    for (const auto& [id, listener] : *held) listeners.push_back(listener);
  }
  for (const auto& listener : listeners) listener(menu);
}

// The caller gets its own reference, so the item survives a removal that follows the lookup.
std::shared_ptr<MenuItem> getMenuItemByID(std::uint64_t id) {
  auto held = registry().Lock();
  auto it = held->find(id);
  return it == held->end() ? nullptr : it->second;
}

void removeMenuItemByID(std::uint64_t id) {
  // The item is released after the lock: its destruction may release other items.
  std::shared_ptr<MenuItem> removed;
  {
    auto held = registry().Lock();
    auto it = held->find(id);
    if (it == held->end()) return;
    removed = std::move(it->second);
    held->erase(it);
  }
}

// --- items

MenuItem::MenuItem(made, menuItemType kind, std::string label)
    : id_(lastItemID.fetch_add(1, std::memory_order_relaxed) + 1),
      label_(std::move(label)),
      kind_(kind) {}

std::shared_ptr<MenuItem> newMenuItem(menuItemType kind, std::string label, bool registered,
                                      bool checked) {
  auto item = std::make_shared<MenuItem>(MenuItem::made{}, kind, std::move(label));
  item->checked_ = checked;
  // Registered last, once the checked state is set, so that no other task finds a half-made item.
  if (registered) addToMenuItemMap(item);
  return item;
}

std::shared_ptr<MenuItem> NewMenuItem(std::string label) {
  return newMenuItem(menuItemType::text, std::move(label), true, false);
}

std::shared_ptr<MenuItem> NewMenuItemSeparator() {
  return newMenuItem(menuItemType::separator, "", false, false);
}

std::shared_ptr<MenuItem> NewMenuItemCheckbox(std::string label, bool checked) {
  return newMenuItem(menuItemType::checkbox, std::move(label), true, checked);
}

std::shared_ptr<MenuItem> NewMenuItemRadio(std::string label, bool checked) {
  return newMenuItem(menuItemType::radio, std::move(label), true, checked);
}

std::shared_ptr<MenuItem> NewSubMenuItem(std::string label) {
  // The label is copied here because the submenu takes it by move on the next line.
  auto item = newMenuItem(menuItemType::submenu, label, true, false);
  item->setSubmenu(std::make_shared<Menu>(std::move(label)));
  return item;
}

// Like the other setters, stores the value first, so it holds without a native half, and returns
// the item for chaining.
MenuItem& MenuItem::SetLabel(std::string label) {
  label_ = std::move(label);
  if (impl_) impl_->setLabel(label_);
  return *this;
}

MenuItem& MenuItem::SetTooltip(std::string tooltip) {
  tooltip_ = std::move(tooltip);
  if (impl_) impl_->setTooltip(tooltip_);
  return *this;
}

MenuItem& MenuItem::SetChecked(bool checked) {
  checked_ = checked;
  if (impl_) impl_->setChecked(checked);
  return *this;
}

MenuItem& MenuItem::SetHidden(bool hidden) {
  hidden_ = hidden;
  if (impl_) impl_->setHidden(hidden);
  return *this;
}

MenuItem& MenuItem::SetBitmap(std::vector<std::uint8_t> png) {
  bitmap_ = std::move(png);
  if (impl_) impl_->setBitmap(bitmap_);
  return *this;
}

MenuItem& MenuItem::SetEnabled(bool enabled) {
  // Stored inverted: SetEnabled(false) sets disabled_ to true, which is also what the native half
  // is given.
  disabled_ = !enabled;
  if (impl_) impl_->setDisabled(disabled_);
  return *this;
}

MenuItem& MenuItem::SetAccelerator(std::string_view text) {
  Result<accelerator> parsed = parseAccelerator(text);
  // A text that does not parse leaves the earlier accelerator in force; the error goes to the host
  // if there is one, and the chain continues.
  if (!parsed) {
    if (menuHost* host = processHost<menuHost>()) {
      host->reportError(errs::Wrapf(parsed.error(), "invalid accelerator"));
    }
    return *this;
  }
  accelerator_ = std::move(*parsed);
  if (impl_) impl_->setAccelerator(*accelerator_);
  return *this;
}

MenuItem& MenuItem::RemoveAccelerator() {
  accelerator_.reset();
  return *this;
}

MenuItem& MenuItem::SetRole(Role role) {
  role_ = role;
  return *this;
}

MenuItem& MenuItem::OnClick(MenuItemCallback callback) {
  callback_ = std::move(callback);
  return *this;
}

std::string MenuItem::GetAccelerator() const {
  return accelerator_ ? accelerator_->String() : std::string();
}

// The links are weak because each member's group includes itself, and strong ones would keep the
// whole group alive for ever. Members already gone are left out.
std::vector<std::shared_ptr<MenuItem>> MenuItem::radioGroupMembers() const {
  std::vector<std::shared_ptr<MenuItem>> members;
  for (const auto& weak : radioGroupMembers_) {
    if (auto member = weak.lock()) members.push_back(std::move(member));
  }
  return members;
}

// The copy is not put in the registry, so a lookup by id still gives the registered item. It
// starts with no native half and no radio group; processRadioGroups must run on the menu that
// holds it.
std::shared_ptr<MenuItem> MenuItem::Clone() const {
  auto copy = std::make_shared<MenuItem>(made{}, kind_, label_);
  // The clone stands for the same item: it keeps the id (and the counter's value is not reused).
  copy->id_ = id_;
  copy->tooltip_ = tooltip_;
  copy->disabled_ = disabled_;
  copy->checked_ = checked_;
  copy->hidden_ = hidden_;
  copy->bitmap_ = bitmap_;
  copy->callback_ = callback_;
  copy->role_ = role_;
  copy->accelerator_ = accelerator_;
  copy->contextMenuData_ = contextMenuData_;
  // A deep copy, so later changes to one submenu do not show in the other.
  if (submenu_) copy->submenu_ = submenu_->Clone();
  return copy;
}

// Leaves the registry first, so lookups by id stop finding the item before its parts are taken
// away. The caller must hold a reference, as the registry's may be the last one.
void MenuItem::Destroy() {
  removeMenuItemByID(id_);
  if (impl_) impl_->destroy();
  if (submenu_) {
    submenu_->Destroy();
    submenu_.reset();
  }
  contextMenuData_.reset();
  accelerator_.reset();
  callback_ = nullptr;
  radioGroupMembers_.clear();
}

// Stays on the item until the next opening overwrites it; handleClick reads it at the time of the
// click.
void MenuItem::setContextData(const ContextMenuData& data) {
  contextMenuData_ = data;
  if (submenu_) submenu_->setContextData(data);
}

// Updates the check state on the caller's task, then starts the callback on a task of its own.
// Needs an item owned by a shared_ptr.
void MenuItem::handleClick() {
  std::map<std::string, std::any> values{{"clickedMenuItem", shared_from_this()}};
  if (contextMenuData_) values["contextMenuData"] = contextMenuData_->Data;
  if (kind_ == menuItemType::checkbox) {
    checked_ = !checked_;
    // The value after the flip: clicking an unchecked box reports true.
    values["menuItemIsChecked"] = checked_;
    if (impl_) impl_->setChecked(checked_);
  } else if (kind_ == menuItemType::radio) {
    // The group includes this item, so it is cleared too and must be checked after the loop. With
    // A, B, C and A checked, a click on B clears all three and then sets B. Before the groups are
    // linked the list is empty and only this item changes.
    for (const auto& member : radioGroupMembers()) {
      member->checked_ = false;
      if (member->impl_) member->impl_->setChecked(false);
    }
    checked_ = true;
    values["menuItemIsChecked"] = true;
    if (impl_) impl_->setChecked(true);
  }
  // An item without a callback has still had its check state changed above.
  if (!callback_) return;
  // The task owns copies of the callback and the values, so a later OnClick or Destroy does not
  // affect a click already under way.
  conc::Spawn([callback = callback_, context = Context(std::move(values))] {
    panics::Protect([&] { callback(context); });
  });
}

// --- menus

std::shared_ptr<Menu> NewMenu() {
  return std::make_shared<Menu>();
}

std::shared_ptr<MenuItem> Menu::Add(std::string label) {
  auto item = NewMenuItem(std::move(label));
  items_.push_back(item);
  return item;
}

std::shared_ptr<MenuItem> Menu::AddCheckbox(std::string label, bool checked) {
  auto item = NewMenuItemCheckbox(std::move(label), checked);
  items_.push_back(item);
  return item;
}

std::shared_ptr<MenuItem> Menu::AddRadio(std::string label, bool checked) {
  auto item = NewMenuItemRadio(std::move(label), checked);
  items_.push_back(item);
  return item;
}

void Menu::AddSeparator() {
  items_.push_back(NewMenuItemSeparator());
}

// Returns the new submenu, not the item that opens it, so that further Add calls fill the submenu.
std::shared_ptr<Menu> Menu::AddSubmenu(std::string label) {
  auto item = NewSubMenuItem(std::move(label));
  items_.push_back(item);
  return item->GetSubmenu();
}

Menu& Menu::AddRole(Role role) {
  // A role for which NewRole gives no item adds nothing.
  if (auto item = NewRole(role)) items_.push_back(std::move(item));
  return *this;
}

Menu& Menu::AddSectionHeader(std::string_view) {
  return *this;
}

Result<> Menu::Update() {
  menuHost* host = processHost<menuHost>();
  // Without a running application this succeeds and does nothing, so the radio groups are not
  // linked either.
  if (host == nullptr || !host->applicationRunning()) return {};
  // Done on each update, so radio items added since the last one join their groups.
  processRadioGroups();
  if (!impl_) {
    Result<std::unique_ptr<menuImpl>> made = host->newMenuImpl(*this);
    // impl_ stays empty on failure, so the next Update tries to create the native menu again.
    if (!made) return std::unexpected(made.error());
    impl_ = std::move(*made);
  }
  impl_->update();
  return {};
}

// A group is an unbroken run of radio items. Radio A, radio B, separator, radio C gives the groups
// {A, B} and {C}.
void Menu::processRadioGroups() {
  std::vector<std::shared_ptr<MenuItem>> run;
  auto endRun = [&run] {
    std::vector<std::weak_ptr<MenuItem>> group(run.begin(), run.end());
    for (const auto& member : run) member->radioGroupMembers_ = group;
    run.clear();
  };
  for (const auto& item : items_) {
    if (item->IsRadio()) {
      run.push_back(item);
      continue;
    }
    endRun();
    // A submenu item ends the run like any other non-radio item, and its own items are grouped
    // separately.
    if (item->IsSubmenu() && item->submenu_) item->submenu_->processRadioGroups();
  }
  // Closes a run that reaches the end of the menu, which no later item would end.
  endRun();
}

// With a native menu, the ids of the removed items stay registered until the next Clear or
// Destroy, so an id that menu still reports finds its item. If ids 5 and 6 are cleared now, the
// following Clear drops them and retires the current ones.
void Menu::Clear() {
  for (std::uint64_t id : retiredIDs_) removeMenuItemByID(id);
  retiredIDs_.clear();
  for (const auto& item : items_) {
    if (impl_) {
      retiredIDs_.push_back(item->ID());
    } else {
      removeMenuItemByID(item->ID());
    }
  }
  items_.clear();
}

void Menu::Destroy() {
  for (std::uint64_t id : retiredIDs_) removeMenuItemByID(id);
  retiredIDs_.clear();
  // items_ keeps each item alive while it destroys itself, since the registry's reference goes
  // first.
  for (const auto& item : items_) item->Destroy();
  items_.clear();
}

Menu& Menu::SetLabel(std::string label) {
  label_ = std::move(label);
  return *this;
}

namespace {

// Searches depth first: an item is tested before its submenu, and that submenu before the next
// sibling. A match nested in the first item therefore beats one on the second.
template <class P>
std::shared_ptr<MenuItem> findFirst(const std::vector<std::shared_ptr<MenuItem>>& items,
                                    const P& matches) {
  for (const auto& item : items) {
    if (matches(*item)) return item;
    if (const auto& submenu = item->GetSubmenu()) {
      if (auto found = findFirst(submenu->Items(), matches)) return found;
    }
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<MenuItem> Menu::FindByLabel(std::string_view label) const {
  return findFirst(items_, [label](const MenuItem& item) { return item.Label() == label; });
}

std::shared_ptr<MenuItem> Menu::FindByRole(Role role) const {
  return findFirst(items_, [role](const MenuItem& item) { return item.GetRole() == role; });
}

// Matches by pointer, so a clone with the same id is not removed. The item stays registered by id.
void Menu::RemoveMenuItem(const std::shared_ptr<MenuItem>& item) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (*it == item) {
      items_.erase(it);
      // erase invalidates `it`, so the loop must not go on.
      return;
    }
    if (const auto& submenu = (*it)->GetSubmenu()) submenu->RemoveMenuItem(item);
  }
}

// Counts from 0: with three items, 0 to 2 give an item, while -1 and 3 give null.
std::shared_ptr<MenuItem> Menu::ItemAt(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return nullptr;
  return items_[static_cast<std::size_t>(index)];
}

std::shared_ptr<Menu> Menu::Clone() const {
  auto copy = std::make_shared<Menu>(label_);
  copy->items_.reserve(items_.size());
  for (const auto& item : items_) copy->items_.push_back(item->Clone());
  return copy;
}

// The items are shared, not cloned: a label set through one menu shows in both. Appending [a, b]
// to itself gives [a, b, a, b].
Menu& Menu::Append(const std::shared_ptr<Menu>& other) {
  if (!other) return *this;
  // A copy first: a menu appended to itself doubles once.
  std::vector<std::shared_ptr<MenuItem>> added = other->items_;
  items_.insert(items_.end(), added.begin(), added.end());
  return *this;
}

Menu& Menu::Prepend(const std::shared_ptr<Menu>& other) {
  if (!other) return *this;
  // Copied because insert must not be given iterators into its own vector, as would happen with a
  // menu prepended to itself.
  std::vector<std::shared_ptr<MenuItem>> added = other->items_;
  items_.insert(items_.begin(), added.begin(), added.end());
  return *this;
}

// Reaches nested items as well, because each item passes the data on to its own submenu.
void Menu::setContextData(const ContextMenuData& data) {
  for (const auto& item : items_) item->setContextData(data);
}

}  // namespace fenro::application
