#include "framework/pkg/application/menu/menu_manager.hpp"

#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/menu/menu_roles.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::application {

std::shared_ptr<Menu> MenuManager::New() const {
  return NewMenu();
}

void MenuManager::Set(std::shared_ptr<Menu> menu) {
  *applicationMenu_.Lock() = menu;
  if (app_.impl() == nullptr) return;
  // What the platform application does with a menu it is given: the default for none, built
  // where menus are built.
  Result<> built = InvokeSyncWithError(app_, [this, menu]() mutable -> Result<> {
    if (!menu) menu = DefaultApplicationMenu();
    Result<> updated = menu->Update();
    *applicationMenu_.Lock() = menu;
    return updated;
  });
  if (!built && !errs::Is(built.error(), ErrMainThreadUnavailable())) {
    app_.handleError(errs::Wrapf(built.error(), "cannot build the application menu"));
  }
}

std::shared_ptr<Menu> MenuManager::GetApplicationMenu() const {
  return *applicationMenu_.RLock();
}

void MenuManager::ShowAbout() const {
  platformApp* platform = app_.impl();
  if (platform == nullptr) return;
  const Options& options = app_.options();
  platform->showAboutDialog(options.Name, options.Description, options.Icon);
}

void MenuManager::handleMenuItemClicked(std::uint64_t id) const {
  panics::Protect([&] {
    std::shared_ptr<MenuItem> item = getMenuItemByID(id);
    if (!item) {
      app_.warning("MenuItem #{} not found", id);
      return;
    }
    item->handleClick();
  });
}

}  // namespace fenro::application
