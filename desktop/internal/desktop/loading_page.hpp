#pragma once

// The page every client window shows first: the product's picture and "Connecting to your
// workspace…" while the service's address loads. Its policy allows nothing but its own inline
// style and script, and its script replaces the page with the target exactly once: at once in a
// hidden window, else after two animation frames or 250 ms, whichever comes first.

#include <string>
#include <string_view>

namespace koravel::desktop {

// The loading page that hands over to `target`.
[[nodiscard]] std::string loadingPage(std::string_view target);

// The product's animated picture (184 x 150), inline markup for the client's pages.
[[nodiscard]] std::string_view productMark();

}  // namespace koravel::desktop
