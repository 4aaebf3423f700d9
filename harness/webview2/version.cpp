/*
 * Returns one compiled-in version literal, as narrow and as wide text.
 */
#include "harness/webview2/version.hpp"

namespace harness::webview2 {

const char* standinVersion() {
  return HARNESS_WEBVIEW2_VERSION;
}

std::wstring standinVersionWide() {
  // An empty wide literal next to a narrow one makes the joined literal wide.
  return L"" HARNESS_WEBVIEW2_VERSION;
}

}  // namespace harness::webview2
