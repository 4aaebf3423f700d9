/*
 * Makes closures that each own their text and copy it into one field of an options record, so an
 * option can be applied to several records and the last one applied to a field wins.
 */
#include "framework/internal/webview2/webviewloader/environment.hpp"

#include <utility>

namespace fenro::internal::webview2::webviewloader {

option WithBrowserExecutableFolder(std::string folder) {
  return
      [folder = std::move(folder)](environmentOptions& o) { o.browserExecutableFolder = folder; };
}

option WithUserDataFolder(std::string folder) {
  return [folder = std::move(folder)](environmentOptions& o) { o.userDataFolder = folder; };
}

option WithAdditionalBrowserArguments(std::string arguments) {
  return [arguments = std::move(arguments)](environmentOptions& o) {
    o.additionalBrowserArguments = arguments;
  };
}

}  // namespace fenro::internal::webview2::webviewloader
