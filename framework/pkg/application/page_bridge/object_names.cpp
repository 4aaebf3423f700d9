/*
 * Turns the object and method numbers of runtime calls into names for the log, and decides which
 * objects cannot run without a window. The names sit in arrays indexed by the protocol's numbers,
 * so the position of an entry is its meaning. Numbers outside the tables give an empty name
 * instead of an error, since refusing a call is left to dispatch and the handlers.
 */
#include <array>
#include <span>

#include "framework/pkg/application/page_bridge/runtime_objects.hpp"

namespace fenro::application {

namespace {

// The order must follow the values of runtimeObject: index 6 is "Window", 10 is "CancelCall". An
// entry put in the middle would mislabel every object after it.
constexpr std::array<std::string_view, 13> objectNames{
    "Call",    "Clipboard", "Application", "Events",     "ContextMenu", "Dialog", "Window",
    "Screens", "System",    "Browser",     "CancelCall", "iOS",         "Android"};

// Indexed by method number from 0 to 52: 18 is "Name", 24 "SetPosition", 33 "SetSize". New names
// belong at the end, with the array size raised to match; a size raised without a name leaves an
// empty entry.
constexpr std::array<std::string_view, 53> windowMethodNames{
    "Position",
    "Center",
    "Close",
    "DisableSizeConstraints",
    "EnableSizeConstraints",
    "Focus",
    "ForceReload",
    "Fullscreen",
    "GetScreen",
    "GetZoom",
    "Height",
    "Hide",
    "IsFocused",
    "IsFullscreen",
    "IsMaximised",
    "IsMinimised",
    "Maximise",
    "Minimise",
    "Name",
    "OpenDevTools",
    "RelativePosition",
    "Reload",
    "Resizable",
    "Restore",
    "SetPosition",
    "SetAlwaysOnTop",
    "SetBackgroundColour",
    "SetFrameless",
    "SetFullscreenButtonEnabled",
    "SetMaxSize",
    "SetMinSize",
    "SetRelativePosition",
    "SetResizable",
    "SetSize",
    "SetTitle",
    "SetZoom",
    "Show",
    "Size",
    "ToggleFullscreen",
    "ToggleMaximise",
    "ToggleFrameless",
    "UnFullscreen",
    "UnMaximise",
    "UnMinimise",
    "Width",
    "Zoom",
    "ZoomIn",
    "ZoomOut",
    "ZoomReset",
    "SnapAssist",
    "FilesDropped",
    "Print",
    "SetScreen",
};
constexpr std::array<std::string_view, 1> callMethodNames{"Call"};
constexpr std::array<std::string_view, 2> clipboardMethodNames{"SetText", "Text"};
constexpr std::array<std::string_view, 3> applicationMethodNames{"Hide", "Show", "Quit"};
constexpr std::array<std::string_view, 1> eventsMethodNames{"Emit"};
constexpr std::array<std::string_view, 1> contextMenuMethodNames{"Open"};
constexpr std::array<std::string_view, 6> dialogMethodNames{"Info",     "Warning",  "Error",
                                                            "Question", "OpenFile", "SaveFile"};
constexpr std::array<std::string_view, 5> screensMethodNames{"GetAll", "GetPrimary", "GetCurrent",
                                                             "GetByID", "GetByIndex"};
constexpr std::array<std::string_view, 4> systemMethodNames{"IsDarkMode", "Environment",
                                                            "Capabilities", "Flags"};
constexpr std::array<std::string_view, 1> browserMethodNames{"OpenURL"};

// The spans point at constants with static storage, so they stay valid after the return.
// CancelCall, the mobile objects and unknown numbers get an empty span, which makes every method
// number out of range.
std::span<const std::string_view> methodNamesOf(std::int64_t object) {
  switch (static_cast<runtimeObject>(object)) {
    case runtimeObject::Call:
      return callMethodNames;
    case runtimeObject::Clipboard:
      return clipboardMethodNames;
    case runtimeObject::Application:
      return applicationMethodNames;
    case runtimeObject::Events:
      return eventsMethodNames;
    case runtimeObject::ContextMenu:
      return contextMenuMethodNames;
    case runtimeObject::Dialog:
      return dialogMethodNames;
    case runtimeObject::Window:
      return windowMethodNames;
    case runtimeObject::Screens:
      return screensMethodNames;
    case runtimeObject::System:
      return systemMethodNames;
    case runtimeObject::Browser:
      return browserMethodNames;
    default:
      return {};
  }
}

}  // namespace

// Objects not listed here need a window, and that includes numbers no object has: -1 without a
// window fails on the window before its number is looked at.
bool needsWindow(std::int64_t object) {
  switch (static_cast<runtimeObject>(object)) {
    case runtimeObject::Call:
    case runtimeObject::Application:
    case runtimeObject::Events:
    case runtimeObject::System:
      return false;
    default:
      return true;
  }
}

std::string_view objectName(std::int64_t object) {
  // The sign is tested before the cast, as -1 would turn into a huge index.
  if (object < 0 || object >= static_cast<std::int64_t>(objectNames.size())) return {};
  return objectNames[static_cast<std::size_t>(object)];
}

std::string_view methodName(std::int64_t object, std::int64_t method) {
  // Answered ahead of the tables because CancelCall has one name for all method numbers.
  if (object == static_cast<std::int64_t>(runtimeObject::CancelCall)) return "Cancel";
  std::span<const std::string_view> names = methodNamesOf(object);
  // Window method 99 ends here with an empty name, and the log shows it as "Window.".
  if (method < 0 || method >= static_cast<std::int64_t>(names.size())) return {};
  return names[static_cast<std::size_t>(method)];
}

}  // namespace fenro::application
