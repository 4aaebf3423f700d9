/*
 * Holds the application menu behind a lock, has it built on the host's main thread once the
 * platform runs, and turns an item id into a click on the registered item.
 */
#include "framework/pkg/application/menu/menu_manager.hpp"

#include <fmt/format.h>

#include "framework/pkg/application/host/menu_host.hpp"
#include "framework/pkg/application/menu/menu_roles.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::application {

std::shared_ptr<Menu> MenuManager::New() const {
  return NewMenu();
}

void MenuManager::Set(std::shared_ptr<Menu> menu) {
  *applicationMenu_.Lock() = menu;
  // Until the platform runs the menu is only stored, and none stays none.
  if (!host_.platformRunning()) return;
  // What the platform application does with a menu it is given: the default for none, built
  // where menus are built.
  Result<> built = InvokeSyncWithError(host_.mainThread(), [this, menu]() mutable -> Result<> {
    if (!menu) menu = DefaultApplicationMenu();
    Result<> updated = menu->Update();
    *applicationMenu_.Lock() = menu;
    return updated;
  });
  // An unavailable main thread is passed over in silence; other failures reach the host.
  if (!built && !errs::Is(built.error(), ErrMainThreadUnavailable())) {
    host_.reportError(errs::Wrapf(built.error(), "cannot build the application menu"));
  }
}

std::shared_ptr<Menu> MenuManager::GetApplicationMenu() const {
  return *applicationMenu_.RLock();
}

void MenuManager::ShowAbout() const {
  host_.showAbout();
}

void MenuManager::handleMenuItemClicked(std::uint64_t id) const {
  panics::Protect([&] {
    // The shared pointer keeps the item alive through the click, even if it is unregistered
    // meanwhile.
    std::shared_ptr<MenuItem> item = getMenuItemByID(id);
    if (!item) {
      host_.warning(fmt::format("MenuItem #{} not found", id));
      return;
    }
    item->handleClick();
  });
}

}  // namespace fenro::application
