/*
 * Holds the flag for the built-in loader and turns Windows errors for a missing file or path into
 * one not-found error.
 */
#include "framework/internal/webview2/webviewloader/loader.hpp"

#include "framework/pkg/w32/system_error.hpp"

namespace fenro::internal::webview2::webviewloader {

std::atomic<bool> UsingBuiltInLoader{true};

Error mapFindErr(Error err) {
  constexpr std::uint32_t fileNotFound = 2, pathNotFound = 3, badNetPath = 53;
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    const auto* system = dynamic_cast<const w32::SystemError*>(&e->detail());
    // Wrappers without a system code are passed over, so code 2 beneath one still maps.
    if (system == nullptr) continue;
    const auto code = system->Code();
    if (code == fileNotFound || code == pathNotFound || code == badNetPath) {
      return errRuntimeNotFound();
    }
  }
  return err;
}

}  // namespace fenro::internal::webview2::webviewloader
