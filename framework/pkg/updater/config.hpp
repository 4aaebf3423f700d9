#pragma once

// The updater's configuration: the running version, the release sources, the key releases must
// be signed with, the periodic check and the window it shows.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "framework/pkg/conc/queue.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/updater/host.hpp"
#include "framework/pkg/updater/provider.hpp"

namespace fenro::updater {

// The built-in "Software Update" page in a window the host opens. A non-empty HTML replaces the
// page (CSS is then ignored); CSS alone is added to the built-in page. Of Options, a non-empty
// Title and a Width or Height above 0 replace the defaults, the flags are taken as given and
// InitialHTML is not used.
struct BuiltinWindow {
  std::string HTML;
  std::string CSS;
  WindowOptions Options;
};

// A window the product opened itself; the updater neither shows nor opens it.
struct byoWindow {
  std::shared_ptr<WindowHandle> handle;
};

// No window: the page events are still listened for, so a page of the product may drive the
// updater with them.
struct windowNoneType {};

// Which updater window to use. Not set means the built-in page with its defaults.
using WindowOption = std::variant<std::monostate, BuiltinWindow, byoWindow, windowNoneType>;

struct Config {
  std::string CurrentVersion;                        // required
  std::vector<std::shared_ptr<Provider>> Providers;  // asked in order; at least one, none null
  std::vector<std::uint8_t> PublicKey;               // empty: releases need not be signed
  conc::Duration CheckInterval{};       // above zero: a periodic check at this interval
  conc::Duration HelperReadyTimeout{};  // not negative; 0 means 30 s
  std::string Platform;                 // empty becomes "windows"
  std::string Arch;                     // empty becomes "amd64"
  WindowOption Window;
};

// The configuration with its defaults filled in, or the first check it fails.
[[nodiscard]] Result<Config> validateConfig(Config config);

}  // namespace fenro::updater
