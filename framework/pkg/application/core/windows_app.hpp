#pragma once

// The decisions of the Windows platform application that need no system: what a launch's command
// line announces, and which event a power broadcast raises.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/pkg/events/events.hpp"

namespace fenro::application {

// What the command line of a launch announces.
struct launchAnnouncement {
  enum class kind { none, url, file, multipleArguments };
  kind what = kind::none;
  // The one argument (url, file) or every argument after the program (multipleArguments).
  std::vector<std::string> args;
};

// `args` holds the program first. One argument holding "://" is a url; one whose extension (from
// its last "." after its last path separator, dot included) is exactly one of `fileAssociations`
// is a file; several are only noted.
[[nodiscard]] launchAnnouncement announcedLaunch(const std::vector<std::string>& args,
                                                 const std::vector<std::string>& fileAssociations);

// The extension of a path as file associations name it: ".txt", or empty.
[[nodiscard]] std::string associationExtension(std::string_view path);

// The application event of a WM_POWERBROADCAST by its wParam; none for the others.
[[nodiscard]] std::optional<events::ApplicationEventType> powerBroadcastEvent(
    std::uintptr_t wParam);

}  // namespace fenro::application
