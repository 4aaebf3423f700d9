#pragma once

// The application menu and the click road from a menu-item id to its item.

#include <cstdint>
#include <memory>

#include "framework/pkg/application/menu/menu.hpp"
#include "framework/pkg/conc/guarded.hpp"

namespace fenro::application {

class menuHost;

class MenuManager {
 public:
  // Keeps only the reference: the host outlives the manager.
  explicit MenuManager(menuHost& host) : host_(host) {}

  [[nodiscard]] std::shared_ptr<Menu> New() const;
  // Stores the menu as the application menu. Once the application runs, the menu (the default
  // one for none) is also built on the main thread; a failure to build goes to the application's
  // error handling. On this platform a window shows the application menu only when it is made
  // with the option to use it, so a menu set later does not reach windows that exist.
  void Set(std::shared_ptr<Menu> menu);
  void SetApplicationMenu(std::shared_ptr<Menu> menu) { Set(std::move(menu)); }
  [[nodiscard]] std::shared_ptr<Menu> GetApplicationMenu() const;
  // The platform's about box with the application's name, description and icon; nothing before
  // Run. Runs on the caller's task.
  void ShowAbout() const;
  // Clicks the registered item with that id; an unknown id is the warning
  // "MenuItem #<id> not found". A panic is handled here.
  void handleMenuItemClicked(std::uint64_t id) const;

 private:
  menuHost& host_;
  conc::Guarded<std::shared_ptr<Menu>, std::mutex> applicationMenu_;
};

}  // namespace fenro::application
