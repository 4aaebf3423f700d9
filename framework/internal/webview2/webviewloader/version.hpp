#pragma once

// WebView2 runtime versions: the parser for the texts the runtime and its updater record, the
// ordering the feature gates use, and the text form reported to the application.

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::webview2::webviewloader {

struct version {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t patch = 0;
  std::int64_t build = 0;
  // Empty for the stable channel, else whatever followed the first blank ("beta", "dev", ...).
  std::string channel;

  // -1, 0 or 1 by the four numbers; the channel never takes part.
  [[nodiscard]] int compare(const version& other) const;
  // "major.minor.patch.build", then a blank and the channel when there is one.
  [[nodiscard]] std::string String() const;

  friend bool operator==(const version&, const version&) = default;
};

// Parses "120.0.2210.91" or "120.0.2210.91 beta"; absent trailing pieces are 0.
[[nodiscard]] Result<version> parseVersion(std::string_view text);

// compare of v1 with v2; a text that does not parse fails with "v1 invalid: ..." or
// "v2 invalid: ...".
[[nodiscard]] Result<int> CompareBrowserVersions(std::string_view v1, std::string_view v2);

// 86.0.616.0: installed runtimes below it are ignored.
[[nodiscard]] const version& minimumRuntimeVersion();

// "no webview2 found": a candidate holds no usable runtime. Match it with errs::Is; a copy
// keeps its identity, an error with the same text does not.
[[nodiscard]] const Error& errRuntimeNotFound();

}  // namespace fenro::internal::webview2::webviewloader
