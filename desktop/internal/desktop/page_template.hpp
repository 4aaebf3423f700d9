#pragma once

// The client's built-in pages carry placeholders that are filled when a page is shown. Each
// placeholder is replaced once, where it stands in the page as built: what is put in is never
// looked at again, so a value that happens to hold another placeholder's name (a page theme, a
// server address) stays a value.
//
//   std::string page = fillPlaceholders(kSettingsPage, {{"__CONFIG__", jsonValue(settings)},
//                                                       {"__SETUP_JS__", kSetupScript}});

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace koravel::desktop {

using placeholder = std::pair<std::string_view, std::string_view>;

// `page` with the first occurrence of each placeholder's name replaced by its value; a name the
// page does not hold is left out.
[[nodiscard]] std::string fillPlaceholders(std::string_view page,
                                           std::initializer_list<placeholder> values);

}  // namespace koravel::desktop
