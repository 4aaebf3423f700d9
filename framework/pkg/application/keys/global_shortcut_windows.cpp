/*
 * Ties shortcut ids to system hot keys on the hidden window and remembers in ids_ those the system
 * accepted. Registration checks the key first; the window is then asked for again on each call
 * that needs it, so one that does not exist yet becomes an error.
 */
#include "framework/pkg/application/keys/global_shortcut_windows.hpp"

#include <vector>

#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::application {

Error errShortcutsNeedRunningApp() {
  return Error("global shortcuts require the application to be running");
}

Result<> windowsGlobalShortcuts::registerShortcut(std::int64_t id, const accelerator& parsed) {
  const std::optional<unsigned> key = hotKeyCode(parsed.Key);
  if (!key) {
    return std::unexpected(errs::Errorf("key {} is not supported as a global shortcut on Windows",
                                        errs::Quote(parsed.Key)));
  }
  Result<HWND> window =
      hiddenWindow_ ? hiddenWindow_() : std::unexpected(errShortcutsNeedRunningApp());
  if (!window) return std::unexpected(window.error());
  if (!w32::RegisterHotKey(*window, static_cast<int>(id), hotKeyModifiers(parsed), *key)) {
    return std::unexpected(
        Error("the shortcut is already registered (possibly by another application)"));
  }
  ids_.insert(id);
  return {};
}

Result<> windowsGlobalShortcuts::unregister(std::int64_t id) {
  // An id that was refused or already removed counts as success with no system call. The id is
  // forgotten even if the steps below fail.
  if (ids_.erase(id) == 0) return {};
  Result<HWND> window =
      hiddenWindow_ ? hiddenWindow_() : std::unexpected(errShortcutsNeedRunningApp());
  if (!window) return std::unexpected(window.error());
  if (!w32::UnregisterHotKey(*window, static_cast<int>(id))) {
    return std::unexpected(errs::Errorf("UnregisterHotKey failed for shortcut id {}", id));
  }
  return {};
}

Result<> windowsGlobalShortcuts::unregisterAll() {
  // A copy, because unregister erases from ids_ during the loop.
  const std::vector<std::int64_t> snapshot(ids_.begin(), ids_.end());
  Result<> first;
  for (std::int64_t id : snapshot) {
    Result<> r = unregister(id);
    // A failure does not stop the loop; the first error is kept.
    if (!r && first) first = std::move(r);
  }
  return first;
}

}  // namespace fenro::application
