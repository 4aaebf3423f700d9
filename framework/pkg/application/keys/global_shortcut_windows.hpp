#pragma once

// The Windows side of global shortcuts: hot keys of the hidden main-thread window.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <set>

#include "framework/pkg/application/keys/global_shortcut.hpp"

namespace fenro::application {

// Only used on the main thread, which owns the window that receives WM_HOTKEY.
class windowsGlobalShortcuts : public globalShortcutImpl {
 public:
  // `hiddenWindow` gives the application's main-thread window, or the error of its absence.
  explicit windowsGlobalShortcuts(std::function<Result<HWND>()> hiddenWindow)
      : hiddenWindow_(std::move(hiddenWindow)) {}
  Result<> registerShortcut(std::int64_t id, const accelerator& parsed) override;
  Result<> unregister(std::int64_t id) override;
  Result<> unregisterAll() override;

 private:
  std::function<Result<HWND>()> hiddenWindow_;
  std::set<std::int64_t> ids_;
};

// The error for a hidden window that does not exist yet.
[[nodiscard]] Error errShortcutsNeedRunningApp();

}  // namespace fenro::application
