/*
 * Holds decisions of the Windows application as plain functions of their arguments, so they can be
 * tested without a window or message loop. A launch's command line is sorted by argument count
 * first, then by url, then by file extension, and a power broadcast code is mapped to its event.
 */
#include "framework/pkg/application/core/windows_app.hpp"

namespace fenro::application {

std::string associationExtension(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  // A dot before the last separator belongs to a folder: in "C:\v1.txt\readme" the dot is at 5 and
  // the separator at 9, so the result is empty.
  if (separator != std::string_view::npos && dot < separator) return {};
  return std::string(path.substr(dot));
}

launchAnnouncement announcedLaunch(const std::vector<std::string>& args,
                                   const std::vector<std::string>& fileAssociations) {
  if (args.size() > 2) {
    return {launchAnnouncement::kind::multipleArguments, {args.begin() + 1, args.end()}};
  }
  if (args.size() != 2) return {};
  const std::string& argument = args[1];
  if (argument.find("://") != std::string::npos) {
    return {launchAnnouncement::kind::url, {argument}};
  }
  if (fileAssociations.empty()) return {};
  const std::string extension = associationExtension(argument);
  for (const std::string& association : fileAssociations) {
    // The comparison is exact, case included: "a.TXT" does not match ".txt".
    if (association == extension) return {launchAnnouncement::kind::file, {argument}};
  }
  return {};
}

std::optional<events::ApplicationEventType> powerBroadcastEvent(std::uintptr_t wParam) {
  // The PBT_* codes of the system.
  switch (wParam) {
    case 4:
      return events::Windows::APMSuspend;
    case 7:
      return events::Windows::APMResumeSuspend;
    case 10:
      return events::Windows::APMPowerStatusChange;
    case 18:
      return events::Windows::APMResumeAutomatic;
    case 32787:
      return events::Windows::APMPowerSettingChange;
    default:
      return std::nullopt;
  }
}

}  // namespace fenro::application
