#pragma once

// Global shortcuts: system-wide key combinations that call back the application even when none
// of its windows has the focus. Registrations made before the application runs wait in a queue;
// the platform part registers them with the system on the main thread at start-up. Each
// callback runs on a task of its own.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/pkg/application/keys/accelerator.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

// The platform part: registers hot keys with the system. Only called on the main thread.
class globalShortcutImpl {
 public:
  virtual ~globalShortcutImpl() = default;
  virtual Result<> registerShortcut(std::int64_t id, const accelerator& parsed) = 0;
  virtual Result<> unregister(std::int64_t id) = 0;
  virtual Result<> unregisterAll() = 0;
};

// What the manager needs of the application.
class globalShortcutHost {
 public:
  virtual ~globalShortcutHost() = default;
  // Runs `work` on the main thread and waits for its result.
  virtual Result<> invokeSyncWithError(std::function<Result<>()> work) = 0;
  // The application's error handling.
  virtual void handleError(const Error& err) = 0;
  // Runs `callback` on a task of its own, with the framework's panic handling.
  virtual void runOnTask(std::function<void()> callback) = 0;
  // The platform part; called at most once, under the manager's lock (it must not call back).
  virtual std::unique_ptr<globalShortcutImpl> newGlobalShortcutImpl() = 0;
};

class GlobalShortcutManager {
 public:
  explicit GlobalShortcutManager(globalShortcutHost& host) : app_(host) {}
  GlobalShortcutManager(const GlobalShortcutManager&) = delete;
  GlobalShortcutManager& operator=(const GlobalShortcutManager&) = delete;

  Result<> Register(std::string_view text, std::function<void()> callback);
  Result<> Unregister(std::string_view text);
  Result<> UnregisterAll();
  [[nodiscard]] bool IsRegistered(std::string_view text) const;
  // Canonical texts, sorted in byte order.
  [[nodiscard]] std::vector<std::string> GetAll() const;

  // On the main thread when the application starts running: registers what was queued.
  void flushPending();
  // On the main thread for each hot-key message, with the message's id.
  void dispatch(std::int64_t id);

 private:
  struct globalShortcut {
    std::int64_t id;
    std::string accelerator;
    application::accelerator parsed;
    std::function<void()> callback;
  };
  using shortcutPtr = std::shared_ptr<const globalShortcut>;

  globalShortcutImpl& implLocked();
  void forgetLocked(const shortcutPtr& shortcut);

  globalShortcutHost& app_;
  mutable std::mutex mu_;
  std::unique_ptr<globalShortcutImpl> impl_;
  bool started_ = false;
  std::map<std::string, shortcutPtr> byName_;
  std::map<std::int64_t, shortcutPtr> byID_;
  std::vector<shortcutPtr> pending_;
  std::int64_t nextID_ = 0;
};

// The Windows virtual-key code of an accelerator key, when it can be a hot key.
[[nodiscard]] std::optional<unsigned> hotKeyCode(std::string_view key);
// The hot-key modifier flags of an accelerator (never repeating).
[[nodiscard]] unsigned hotKeyModifiers(const accelerator& parsed);

}  // namespace fenro::application
