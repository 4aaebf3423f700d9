/*
 * Turns a Menu model into native Win32 menus and keeps the two in step. Update builds a fresh
 * native tree with buildMenu, which numbers the items, gives each one a windowsMenuItem and
 * records the lookups in current_; the earlier tree is released only after the new one is
 * complete. Model setters then reach the native entry through its windowsMenuItem, under that
 * object's lock, while a chosen command travels back by id through ProcessCommand. Showing,
 * rebuilding and destroying are coordinated through isShowing_, updatePending_ and destroyed_,
 * because all three can be asked for while a popup's modal loop is running.
 */
#include "framework/pkg/application/menu/menu_windows.hpp"

#include <algorithm>

#include "framework/pkg/application/host/menu_host.hpp"
#include "framework/pkg/application/keys/key_binding.hpp"
#include "framework/pkg/application/menu/native_menu.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/panics/panics.hpp"
#include "framework/pkg/w32/icons_windows.hpp"
#include "framework/pkg/w32/menus_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::application {

namespace {

// Hands the error to the application's host; when there is no host the error is dropped, so
// callers must not rely on it being seen.
void reportError(const Error& err) {
  if (menuHost* host = processHost<menuHost>()) host->reportError(err);
}

void reportDebug(std::string_view message) {
  if (menuHost* host = processHost<menuHost>()) host->debug(message, {});
}

// GetMenuItemCount gives n; the last entry (n - 1) gets the id.
Result<> assignCommandID(HMENU menu, std::int64_t id) {
  const int count = w32::GetMenuItemCount(menu);
  // Zero means an empty menu and a negative count a failed call; either would make count - 1 an
  // unusable position.
  if (count <= 0) {
    return std::unexpected(
        errs::Errorf("GetMenuItemCount returned {}: {}", count, w32::LastError().Text()));
  }
  MENUITEMINFOW info{};
  info.fMask = MIIM_ID;
  info.wID = static_cast<UINT>(id);
  // The true argument selects the entry by position, since it cannot be found by an id it does not
  // have yet. With three entries, position 2 is changed. This is why the call must directly follow
  // the append it belongs to.
  if (Result<> set = w32::SetMenuItemInfo(menu, static_cast<UINT>(count - 1), true, info); !set) {
    return std::unexpected(
        errs::Wrapf(set.error(), "SetMenuItemInfo failed at position {}", count - 1));
  }
  return {};
}

}  // namespace

// --- detached submenus and radio groups

void detachedSubmenuSet::add(HMENU menu) {
  std::lock_guard guard(mu_);
  // Adding a handle twice has no effect, so destroyAll frees it once.
  menus_.insert(menu);
}

void detachedSubmenuSet::remove(HMENU menu) {
  std::lock_guard guard(mu_);
  menus_.erase(menu);
}

void detachedSubmenuSet::destroyAll() {
  // The handles are swapped out under the lock and destroyed outside it, so other tasks are not
  // held up by the native calls, and a second call finds an empty set.
  std::set<HMENU> menus;
  {
    std::lock_guard guard(mu_);
    menus.swap(menus_);
  }
  for (HMENU menu : menus) w32::procDestroyMenu(menu);
}

void RadioGroup::Add(std::int64_t id, std::shared_ptr<MenuItem> item) {
  members_.push_back({id, std::move(item)});
}

std::pair<std::int64_t, std::int64_t> RadioGroup::Bounds() const {
  // Ids are handed out in rising order during a build, so the front member has the lowest and the
  // back member the highest.
  return {members_.front().ID, members_.back().ID};
}

std::int64_t RadioGroup::MenuID(const MenuItem& item) const {
  for (const member& m : members_) {
    // Members are matched by address, not by label or state, so two items that look alike stay
    // distinct.
    if (m.item.get() == &item) return m.ID;
  }
  panics::Fatal("RadioGroup.MenuID: item not found:");
}

// --- one item's counterpart

windowsMenuItem::windowsMenuItem(std::shared_ptr<Menu> parent,
                                 const std::shared_ptr<MenuItem>& item, HMENU menu, std::int64_t id,
                                 std::shared_ptr<detachedSubmenuSet> detached)
    : parent_(parent),
      menuItem_(item),
      hMenu_(menu),
      id_(id),
      label_(item->Label()),
      disabled_(!item->Enabled()),
      checked_(item->Checked()),
      kind_(item->Kind()),
      hidden_(item->Hidden()),
      detachedSubmenus_(std::move(detached)) {}

bool windowsMenuItem::Checked() const {
  std::lock_guard guard(mu_);
  return checked_;
}

bool windowsMenuItem::Enabled() const {
  std::lock_guard guard(mu_);
  return !disabled_;
}

void windowsMenuItem::setSubmenu(HMENU submenu) {
  std::lock_guard guard(mu_);
  submenu_ = submenu;
}

w32::UniqueBitmap windowsMenuItem::takeBitmap() {
  std::lock_guard guard(mu_);
  // Moves ownership to the caller and leaves the item without a bitmap, so the same image is not
  // freed twice.
  return std::move(bitmap_);
}

// Clearing the handles under the lock makes later setters record state only. It has to happen
// before the native menu is destroyed, since a setter may be running on another task.
void windowsMenuItem::detach() {
  std::lock_guard guard(mu_);
  hMenu_ = nullptr;
  submenu_ = nullptr;
}

void windowsMenuItem::destroy() {
  std::lock_guard guard(mu_);
  if (hMenu_ == nullptr) return;
  // The removal fails for an item that is already hidden, because it is not in the menu. Its
  // submenu was parked when it was hidden or built hidden, so nothing is left to do.
  if (!w32::RemoveMenu(hMenu_, static_cast<UINT>(id_), MF_BYCOMMAND)) return;
  // Removing an entry leaves its submenu alive; parked, it goes with the build. Destroyed now, its
  // items' counterparts, which the model destroys next, would reach a released handle.
  if (submenu_ != nullptr) detachedSubmenus_->add(submenu_);
}

void windowsMenuItem::setChecked(bool checked) {
  std::lock_guard guard(mu_);
  checked_ = checked;
  update();
}

void windowsMenuItem::setDisabled(bool disabled) {
  std::lock_guard guard(mu_);
  disabled_ = disabled;
  update();
}

void windowsMenuItem::setLabel(const std::string& label) {
  std::lock_guard guard(mu_);
  label_ = label;
  update();
}

namespace {

// The record of an item's state as its counterpart knows it; `text` must outlive the record.
MENUITEMINFOW menuInfo(menuItemType kind, std::int64_t id, bool disabled, bool checked,
                       HMENU submenu, bool hasSubmenu, std::wstring& text) {
  MENUITEMINFOW info{};
  info.fMask = MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_FTYPE;
  info.wID = static_cast<UINT>(id);
  if (kind == menuItemType::separator) {
    // A separator carries no text, so the string fields stay empty for it.
    info.fType = MFT_SEPARATOR;
  } else {
    info.fType = kind == menuItemType::radio ? MFT_RADIOCHECK : 0;
    info.dwTypeData = text.data();
    info.cch = static_cast<UINT>(text.size());
  }
  // The state is written whole: with neither flag set, fState stays 0, which enables the entry and
  // clears its check mark. An earlier disabled or checked state therefore does not linger.
  if (disabled) info.fState |= MFS_DISABLED | MFS_GRAYED;
  if (checked) info.fState |= MFS_CHECKED;
  if (kind == menuItemType::checkbox || kind == menuItemType::radio) {
    // No images of our own: the standard marks.
    info.fMask |= MIIM_CHECKMARKS;
  }
  if (hasSubmenu) {
    info.fMask |= MIIM_SUBMENU;
    info.hSubMenu = submenu;
  }
  return info;
}

}  // namespace

// Writes the whole recorded state to the native entry. The caller must hold mu_, which is not
// recursive, so this must not lock it again. An entry that is currently hidden is not found by its
// id, and the ignored failure is harmless: setHidden builds the record anew when the item returns.
void windowsMenuItem::update() {
  if (hMenu_ == nullptr) return;
  std::shared_ptr<MenuItem> item = menuItem_.lock();
  std::string shown = label_;
  // The tab puts the accelerator text in the menu's right-hand column.
  if (item && item->Accelerator()) shown += "\t" + item->Accelerator()->String();
  std::wstring text = w32::MustStringToUTF16(shown);
  const bool hasSubmenu = item && item->GetSubmenu() != nullptr;
  (void)w32::SetMenuItemInfo(hMenu_, static_cast<UINT>(id_), false,
                             menuInfo(kind_, id_, disabled_, checked_, submenu_, hasSubmenu, text));
}

void windowsMenuItem::setHidden(bool hidden) {
  std::lock_guard guard(mu_);
  // Repeating the current state must stop here, as showing a visible item again would insert a
  // second entry with the same id.
  if (hidden == hidden_) return;
  if (hidden) {
    // The flag is recorded even when no native menu is left, so the counterpart's state still
    // follows the model.
    hidden_ = true;
    if (hMenu_ == nullptr) return;
    if (!w32::RemoveMenu(hMenu_, static_cast<UINT>(id_), MF_BYCOMMAND)) return;
    // Once removed, the submenu has no menu to destroy it. Parking it keeps it usable for a later
    // return and has it freed with the build otherwise.
    if (submenu_ != nullptr) detachedSubmenus_->add(submenu_);
    return;
  }
  hidden_ = false;
  if (hMenu_ == nullptr) return;
  std::shared_ptr<MenuItem> item = menuItem_.lock();
  std::shared_ptr<Menu> parent = parent_.lock();
  if (!item || !parent) return;
  // Hidden siblings have no native entry, so the model index is not the native position. For items
  // A, B (hidden), C and D, showing C again counts only A and inserts at position 1, before D.
  UINT position = 0;
  for (const auto& sibling : parent->Items()) {
    if (sibling == item) break;
    if (!sibling->Hidden()) ++position;
  }
  std::string shown = label_;
  if (item->Accelerator()) shown += "\t" + item->Accelerator()->String();
  std::wstring text = w32::MustStringToUTF16(shown);
  const bool hasSubmenu = item->GetSubmenu() != nullptr;
  // The submenu leaves the parked set only after the insertion succeeded, since from then on the
  // menu destroys it. Left in the set it would be destroyed twice; taken out after a failed
  // insertion it would leak.
  if (w32::InsertMenuItem(hMenu_, position, true,
                          menuInfo(kind_, id_, disabled_, checked_, submenu_, hasSubmenu, text)) &&
      submenu_ != nullptr) {
    detachedSubmenus_->remove(submenu_);
  }
}

void windowsMenuItem::setBitmap(const std::vector<std::uint8_t>& png) {
  std::unique_lock guard(mu_);
  if (png.empty() || hMenu_ == nullptr) return;
  Result<std::vector<w32::UniqueBitmap>> made =
      w32::SetMenuIcons(hMenu_, static_cast<UINT>(id_), png, {});
  if (!made) {
    // The lock is given up before reporting, because an error handler that touches this item would
    // otherwise deadlock on mu_.
    guard.unlock();
    reportError(errs::Wrapf(made.error(), "unable to set bitmap on menu item"));
    return;
  }
  // The new image is already on the entry when this assignment drops the one made by an earlier
  // call, so the menu does not show a freed bitmap.
  bitmap_ = made->empty() ? w32::UniqueBitmap() : std::move(made->front());
  update();
}

// --- Win32Menu

std::shared_ptr<Win32Menu> Win32Menu::New(options o) {
  return std::shared_ptr<Win32Menu>(new Win32Menu(std::move(o)));
}

Win32Menu::Win32Menu(options o)
    : rules_(nativemenu::rulesOf(o.menuCounterpart ? nativemenu::menuBuilder::menuCounterpart
                                 : o.isPopup       ? nativemenu::menuBuilder::popup
                                                   : nativemenu::menuBuilder::menuBar)),
      parent_(o.parent),
      parentWindow_(o.parentWindow),
      menuData_(o.menuData) {}

Win32Menu::~Win32Menu() {
  releaseNow();
}

Result<w32::UniqueMenu> Win32Menu::newMenu(bool popup) {
  return popup ? w32::NewPopupMenu() : w32::CreateMenu();
}

void Win32Menu::bindAccelerator(const std::shared_ptr<MenuItem>& item) {
  const std::string text = item->Accelerator()->String();
  if (parentWindow_ != nullptr) {
    parentWindow_->addMenuBinding(text, item);
    return;
  }
  if (menuHost* host = processHost<menuHost>()) {
    // The binding holds the item weakly: it does not keep a removed item alive, and the key then
    // does nothing.
    std::weak_ptr<MenuItem> weak = item;
    host->keyBindings().Add(text, [weak](const std::shared_ptr<Window>&) {
      if (auto clicked = weak.lock()) clicked->handleClick();
    });
  }
}

void Win32Menu::unbindAccelerator(const MenuItem& item) {
  const std::string text = item.Accelerator()->String();
  // The choice between window and application must match bindAccelerator, or the removal would
  // look in the wrong table.
  if (parentWindow_ != nullptr) {
    parentWindow_->removeMenuBinding(text);
    return;
  }
  if (menuHost* host = processHost<menuHost>()) host->keyBindings().Remove(text);
}

// Fills handle from the model, calling itself for submenus, and adds to current_ as it goes. It
// stops at the first failure and leaves the partial result there; Update is responsible for
// releasing it. A null model gives an empty menu.
Result<> Win32Menu::buildMenu(HMENU handle, const std::shared_ptr<Menu>& menu) {
  if (!menu) return {};
  // The run is local to one call, so radio items in a submenu never join a group of the menu
  // around it.
  RadioGroup run;
  bool inRun = false;
  auto endRun = [&] {
    if (!inRun) return;
    // Every member learns the group it belongs to.
    for (const RadioGroup::member& m : run.members()) {
      // The group is copied for each member, so it may only be stored once the run is complete; an
      // earlier copy would lack the later members and give too small a range.
      current_.radioGroups[m.item.get()].push_back(run);
    }
    run = RadioGroup();
    inRun = false;
  };
  for (const std::shared_ptr<MenuItem>& item : menu->Items()) {
    // Numbering is depth first, and an item gets its id before its submenu's items do. With base
    // b, the items A, B (holding X and Y) and C get b+1, b+2, b+3 for X, b+4 for Y, and b+5.
    const std::int64_t id = ++currentMenuID_;
    current_.mapping[id] = item;
    auto counterpart =
        std::make_shared<windowsMenuItem>(menu, item, handle, id, current_.detachedSubmenus);
    item->setImpl(counterpart);
    // Kept in one flat list, nested items included, so that release can detach them all without
    // walking the tree.
    current_.counterparts.push_back(counterpart);

    if (item->Hidden() && item->Accelerator() &&
        (item->HasCallback() || !rules_.unbindsHiddenOnlyWithCallback)) {
      unbindAccelerator(*item);
    }

    UINT flags = 0;
    if (!item->Enabled()) flags |= MF_GRAYED;
    if (item->Checked()) flags |= MF_CHECKED;
    if (item->IsSeparator()) flags |= MF_SEPARATOR;
    if (item->IsRadio() && item->Checked()) flags |= MFT_RADIOCHECK;

    if (rules_.keepsCheckMarks) {
      if (item->IsCheckbox()) current_.checkboxItems[item.get()].push_back(id);
      // Adjacent radio items form one group and any other item ends it. Two radios, a separator
      // and a radio give the groups b+1 to b+2 and b+4 to b+4.
      if (item->IsRadio()) {
        run.Add(id, item);
        inRun = true;
      } else {
        endRun();
      }
    }

    w32::UniqueMenu submenu;
    if (item->GetSubmenu()) {
      Result<w32::UniqueMenu> made = newMenu(rules_.popupSubmenus);
      if (!made) return std::unexpected(made.error());
      submenu = std::move(*made);
      if (Result<> filled = buildMenu(submenu.get(), item->GetSubmenu()); !filled) {
        return filled;  // the submenu is destroyed with its owner here
      }
      // The counterpart only borrows the handle. It needs it to park the submenu, or to attach it
      // again, when the item is hidden, shown or destroyed.
      counterpart->setSubmenu(submenu.get());
      flags |= MF_POPUP;
    }

    const std::string text = nativemenu::itemText(*item);
    if (item->Accelerator() && item->HasCallback()) bindAccelerator(item);

    if (item->Hidden()) {
      // A hidden item is not appended, so its submenu goes to the parked set, which takes over
      // ownership. The item keeps its id and counterpart, and setHidden can insert it later.
      if (submenu) current_.detachedSubmenus->add(submenu.release());
      continue;
    }
    // With MF_POPUP this argument is the submenu's handle, which leaves no room for the id. That
    // is why such an entry gets its id in a separate step below; without it, calls that look the
    // entry up by command would miss it.
    const UINT_PTR target =
        submenu ? reinterpret_cast<UINT_PTR>(submenu.get()) : static_cast<UINT_PTR>(id);
    if (Result<> appended = w32::AppendMenu(handle, flags, target, text); !appended) {
      return std::unexpected(errs::Wrapf(appended.error(), "AppendMenu failed for {:?}", text));
    }
    if (submenu) {
      // The menu holds the submenu now and destroys it with itself.
      (void)submenu.release();
      if (Result<> assigned = assignCommandID(handle, id); !assigned) {
        return std::unexpected(
            errs::Wrapf(assigned.error(), "assigning a command ID failed for {:?}", text));
      }
    }
    if (!item->Bitmap().empty()) {
      Result<std::vector<w32::UniqueBitmap>> icons =
          w32::SetMenuIcons(handle, static_cast<UINT>(id), item->Bitmap(), {});
      if (!icons) {
        return std::unexpected(errs::Wrapf(icons.error(), "SetMenuIcons failed for {:?}", text));
      }
      // The native entry uses these bitmaps without owning them, so they are kept until the build
      // is released.
      for (w32::UniqueBitmap& bitmap : *icons) current_.bitmaps.push_back(std::move(bitmap));
    }
  }
  // Closes a run that reaches the end of the menu, which no following item would end.
  endRun();
  return {};
}

// The order matters: counterparts are detached first, so that no setter reaches a handle freed
// below. Parked submenus are destroyed separately, because destroying the main menu frees only the
// submenus attached to it. A build that never got a menu is accepted.
void Win32Menu::release(built& old) {
  for (const auto& counterpart : old.counterparts) {
    // A bitmap an item's setBitmap made belongs to the build it was made in.
    if (w32::UniqueBitmap bitmap = counterpart->takeBitmap())
      old.bitmaps.push_back(std::move(bitmap));
    counterpart->detach();
  }
  old.bitmaps.clear();
  old.detachedSubmenus->destroyAll();
  if (old.menu != nullptr) w32::procDestroyMenu(old.menu);
  old.menu = nullptr;
}

void Win32Menu::Update() {
  if (destroyed_) return;
  Result<w32::UniqueMenu> made = newMenu(rules_.popupMenu);
  if (!made) {
    reportError(errs::Wrapf(made.error(), "menu rebuild failed, keeping previous menu"));
    return;
  }
  built previous = std::move(current_);
  std::vector<std::pair<std::shared_ptr<MenuItem>, std::shared_ptr<menuItemImpl>>> previousImpls;
  // buildMenu replaces each item's counterpart, so the present ones are noted beforehand for a
  // failed build to put back.
  for (const auto& [id, item] : previous.mapping) previousImpls.emplace_back(item, item->impl());
  const std::int64_t previousID = currentMenuID_;

  // Moving copied the raw menu handle and emptied the shared set pointer. A fresh value gives this
  // build its own set and keeps the old handle in previous alone.
  current_ = built();
  current_.menu = made->release();
  // Numbering restarts with each build, so ids do not climb with repeated rebuilds past the 16
  // bits in which ProcessCommand receives them.
  currentMenuID_ = rules_.commandBase;
  Result<> filled = buildMenu(current_.menu, menuData_.lock());
  if (!filled) {
    reportError(errs::Wrapf(filled.error(), "menu rebuild failed, keeping previous menu"));
    // Frees the partial build and detaches its counterparts before the previous state returns.
    // menu_ still holds the previous handle, as it changes only on success.
    release(current_);
    current_ = std::move(previous);
    currentMenuID_ = previousID;
    for (auto& [item, impl] : previousImpls) item->setImpl(std::move(impl));
    return;
  }
  release(previous);
  menu_ = current_.menu;
  // This has to follow the assignment of menu_, which updateRadioGroup works on.
  for (const auto& [item, groups] : current_.radioGroups) {
    if (item->Checked()) updateRadioGroup(*item);
  }
}

void Win32Menu::updateRadioGroup(const MenuItem& item) {
  auto it = current_.radioGroups.find(&item);
  if (it == current_.radioGroups.end()) return;
  // An item that occurs more than once in the model belongs to several groups. In a group with ids
  // 5 to 7, checking 6 marks that entry and clears 5 and 7.
  for (const RadioGroup& group : it->second) {
    auto [first, last] = group.Bounds();
    (void)w32::CheckMenuRadioItem(menu_, static_cast<UINT>(first), static_cast<UINT>(last),
                                  static_cast<UINT>(group.MenuID(item)));
  }
}

void Win32Menu::UpdateMenuItem(const std::shared_ptr<MenuItem>& item) {
  if (!item) return;
  if (item->IsCheckbox()) {
    auto it = current_.checkboxItems.find(item.get());
    if (it == current_.checkboxItems.end()) return;
    for (std::int64_t id : it->second) {
      (void)w32::CheckMenuItem(menu_, static_cast<UINT>(id),
                               MF_BYCOMMAND | (item->Checked() ? MF_CHECKED : MF_UNCHECKED));
    }
  } else if (item->IsRadio() && item->Checked()) {
    updateRadioGroup(*item);
  }
}

bool Win32Menu::ProcessCommand(std::uint16_t id) {
  auto it = current_.mapping.find(id);
  if (it == current_.mapping.end()) return false;
  // The shared pointer is copied because the callback may rebuild the menu, which discards the
  // mapping that it points into.
  std::shared_ptr<MenuItem> item = it->second;
  if (item->IsRadio()) {
    // Choosing the radio item that is already checked counts as handled but runs no callback.
    if (item->Checked()) return true;
    // The item is checked before its callback runs, so the callback sees the new state.
    item->SetChecked(true);
    updateRadioGroup(*item);
  }
  if (item->HasCallback()) item->handleClick();
  return true;
}

void Win32Menu::ShowAt(int x, int y) {
  showAt(x, y, false);
}

void Win32Menu::ShowAtCursor() {
  ::POINT cursor{};
  if (w32::procGetCursorPos(&cursor) == 0) {
    reportDebug("GetCursorPos failed - cannot show context menu at cursor");
    return;
  }
  showAt(cursor.x, cursor.y, false);
}

void Win32Menu::showAt(int x, int y, bool contextMenu) {
  // Testing and setting the flag in one step turns away a second call made from inside the modal
  // loop.
  if (isShowing_.exchange(true)) return;
  // Kept alive while the modal loop runs: its closures may drop the owner's reference.
  std::shared_ptr<Win32Menu> self = shared_from_this();
  (void)w32::SetForegroundWindow(parent_);
  if (onMenuOpen_) onMenuOpen_();
  Result<MONITORINFO> monitor =
      w32::GetMonitorInfo(w32::MonitorFromPoint(w32::POINT{x, y}, MONITOR_DEFAULTTONEAREST));
  if (!monitor) panics::Fatal("GetMonitorInfo failed");
  const nativemenu::popupPlacement placed =
      nativemenu::placePopup(x, monitor->rcWork.right, contextMenu);
  if (!w32::TrackPopupMenuEx(menu_, placed.Flags, placed.X, y, parent_)) {
    reportDebug("TrackPopupMenu failed - menu may already be showing");
  } else {
    if (onMenuClose_) onMenuClose_();
    // The empty message makes the owner's queue turn over after the popup, the usual Win32
    // companion to bringing the owner to the foreground before tracking.
    if (!w32::PostMessage(parent_, WM_NULL, 0, 0)) panics::Fatal("PostMessage failed");
  }
  // The flag is cleared before the postponed work below, since requestUpdate would otherwise
  // postpone it again.
  isShowing_.store(false);
  if (destroyed_) {
    releaseNow();
    return;
  }
  // Requests made during the popup collapse into one rebuild. It is queued to the main thread
  // rather than run here, and goes through requestUpdate so that a popup opened or a Destroy made
  // in the meantime is respected. The weak pointer lets the menu go first.
  if (updatePending_.exchange(false)) {
    std::weak_ptr<Win32Menu> weak = self;
    conc::Spawn([weak] {
      menuHost* host = processHost<menuHost>();
      if (host == nullptr) return;
      InvokeAsync(host->mainThread(), [weak] {
        if (auto menu = weak.lock()) menu->requestUpdate();
      });
    });
  }
}

void Win32Menu::requestUpdate() {
  if (destroyed_) return;
  if (isShowing_.load()) {
    updatePending_.store(true);
    return;
  }
  Update();
}

void Win32Menu::Destroy() {
  destroyed_ = true;
  // The popup being tracked is released once its loop has ended (showAt).
  if (isShowing_.load()) return;
  releaseNow();
}

void Win32Menu::releaseNow() {
  // Destroy, the end of showAt and the destructor may all arrive here; the flag lets only the
  // first release the build.
  if (released_) return;
  released_ = true;
  destroyed_ = true;
  release(current_);
  menu_ = nullptr;
}

// --- the Menu's own counterpart

windowsMenu::windowsMenu(Menu& menu) : menu_(menu) {}

windowsMenu::~windowsMenu() = default;

void windowsMenu::update() {
  // The native form is made at the first update and reused afterwards. The Menu must be owned by a
  // shared_ptr by then; otherwise the lock gives null and the build stays empty.
  if (!native_) {
    // Nothing shows it; its accelerators are bound on the application.
    native_ = Win32Menu::New({.menuCounterpart = true,
                              .parent = nullptr,
                              .parentWindow = nullptr,
                              .menuData = menu_.weak_from_this().lock()});
  }
  native_->Update();
  // Tray menus built from this model follow it.
  menuChanged(menu_);
}

}  // namespace fenro::application
