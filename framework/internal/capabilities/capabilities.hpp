#pragma once

// What the browser engine of this machine can do, as pages ask for it.

#include <cstdint>
#include <string>
#include <string_view>

namespace fenro::internal::capabilities {

struct Capabilities {
  bool HasNativeDrag = false;
  // Always 0 and empty on Windows; kept so pages see the same record on every platform.
  std::int64_t GTKVersion = 0;
  std::string WebKitVersion;

  // The record as a JSON object; "{}" when it cannot be written.
  [[nodiscard]] std::string AsBytes() const;
};

// The record for the given WebView2 runtime version text. An unreadable version counts as old.
[[nodiscard]] Capabilities NewCapabilities(std::string_view webview2Version);

}  // namespace fenro::internal::capabilities
