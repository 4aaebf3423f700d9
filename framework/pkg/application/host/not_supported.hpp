#pragma once

// What a platform answers for a part it does not have, so that nothing is silently switched off
// by a missing piece; matched with errs::Is.

#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

[[nodiscard]] const Error& ErrNotSupported();
// "<feature>: not supported on this platform", matching ErrNotSupported.
[[nodiscard]] Error notSupported(std::string_view feature);

}  // namespace fenro::application
