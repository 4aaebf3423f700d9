#pragma once

// Addresses a page asks to open outside the client go to the system's handler (the default
// browser or mail program); the bridge has checked them before.

#include <string>

#include "desktop/internal/desktop/desktop.hpp"
#include "framework/pkg/application/core/browser_manager.hpp"

namespace koravel::desktop {

class systemBrowser final : public clientBrowser {
 public:
  explicit systemBrowser(const fenro::application::BrowserManager& manager) : manager_(manager) {}
  // Whether the handler took it is not the client's to check: nothing would change.
  void openURL(const std::string& url) override { (void)manager_.OpenURL(url); }

 private:
  const fenro::application::BrowserManager& manager_;
};

}  // namespace koravel::desktop
