#pragma once

// The check an address from a page passes before the system's URL handler opens it.

#include <string>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

// The address in its normalised form (the scheme in lower case), or why it is refused: a NUL byte,
// a control character, text that is no address, a scheme other than http, https and mailto, a web
// address without host, a character a shell gives a meaning to, or an invisible or
// direction-changing character. The errors are plain ones.
[[nodiscard]] Result<std::string> ValidateAndSanitizeURL(std::string_view text);

}  // namespace fenro::application
