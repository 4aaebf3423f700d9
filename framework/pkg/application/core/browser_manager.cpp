/*
 * Hands addresses and file paths alike to one system open call and returns its result unchanged.
 */
#include "framework/pkg/application/core/browser_manager.hpp"

#include "framework/internal/browser/browser.hpp"

namespace fenro::application {

Result<> BrowserManager::OpenURL(const std::string& url) const {
  return internal::browser::open(url);
}
Result<> BrowserManager::OpenFile(const std::string& path) const {
  return internal::browser::open(path);
}

}  // namespace fenro::application
