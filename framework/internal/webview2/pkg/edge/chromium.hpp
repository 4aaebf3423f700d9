#pragma once

// The portable rules of a Chromium's embedding and events, kept apart from the Windows record so
// that they are tested on every build.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace fenro::internal::webview2::edge {

// Registered for every new document once the webview is ready: pages written for the older
// host call window.external.invoke.
inline constexpr std::string_view kPageShim =
    "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

// How long embedding waits for the controller.
inline constexpr std::chrono::seconds kInitTimeout{60};

// A duration the way the framework's messages print it: "1m0s", "1.5s", "300ms", "0s".
[[nodiscard]] std::string durationText(std::chrono::nanoseconds duration);

// The user-data folder when none is configured: the executable's file name (extension
// included) inside `appData`; the file name alone when `appData` is empty.
[[nodiscard]] std::string defaultDataFolder(std::string_view appData, std::string_view executable);

// The runtime takes a background either opaque or fully transparent: alphas 1 to 254 become 255.
[[nodiscard]] std::uint8_t backgroundAlpha(std::uint8_t alpha);

// The answer to a permission request: the global answer when there is one; else the answer
// stored for the kind; else default (0), which leaves the decision to the runtime. A kind that
// could not be read is denied (2) unless a global answer exists.
[[nodiscard]] std::uint32_t permissionAnswer(std::optional<std::uint32_t> global,
                                             const std::map<std::uint32_t, std::uint32_t>& perKind,
                                             std::optional<std::uint32_t> kind);

}  // namespace fenro::internal::webview2::edge
