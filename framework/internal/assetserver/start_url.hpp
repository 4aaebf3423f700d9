#pragma once

// Where the asset host is and how a window's start address is read against it.

#include <string>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::assetserver {

// The asset server's own host, under the name reserved for the local machine. Requests to it over
// plain http reach the asset server; the browser never sends them to a network.
inline constexpr std::string_view AssetHost = "fenro.localhost";
// The plain-http address of the asset host, with no path.
inline constexpr std::string_view BaseURL = "http://fenro.localhost";

// The address a window opens for its URL option: the base address for an empty text, otherwise
// the text read as a reference against it ("/index.html", "page?x=1"); an absolute address stays
// as written. A text that is not an address fails with "error parsing URL: ...".
[[nodiscard]] Result<std::string> GetStartURL(std::string_view address);

}  // namespace fenro::internal::assetserver
