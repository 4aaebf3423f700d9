#pragma once

// Windows made from inline HTML load no page runtime; with simple event emission on, they get a
// small script that provides page events and reports the page ready.

#include <string>
#include <string_view>

namespace fenro::application {

// The attribute that marks the shim's script element; HTML that already holds it is left alone.
inline constexpr std::string_view inlineEventShimMarker = "data-fenro-inline-event-shim";

// The page script itself (inline_event_shim.js, embedded at build time).
[[nodiscard]] std::string_view inlineEventShimScript();

// The HTML with the shim's script element right after the doctype declaration, or in front of
// everything when there is none. Unchanged when the option is off, the HTML is empty, or it
// already holds the marker.
[[nodiscard]] std::string maybeInjectInlineEventShim(std::string_view html,
                                                     bool allowSimpleEventEmit);

}  // namespace fenro::application
