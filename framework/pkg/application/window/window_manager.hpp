#pragma once

// The registry of windows by id, and the way windows are registered and started. The registry and
// its created-callbacks are the manager's own: other rooms ask it.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/pkg/application/window/window.hpp"
#include "framework/pkg/conc/guarded.hpp"

namespace fenro::application {

class NotchWindow;
class windowHost;
struct NotchWindowOptions;
class WebviewWindow;
struct WebviewWindowOptions;

class WindowManager {
 public:
  using createdCallback = std::function<void(const std::shared_ptr<Window>&)>;

  // The host lives as long as the manager; the windows the manager makes are handed it.
  explicit WindowManager(windowHost& host) : host_(host) {}
  [[nodiscard]] windowHost& host() const { return host_; }

  // A new window, registered and started now or when the application runs.
  std::shared_ptr<WebviewWindow> New();
  std::shared_ptr<WebviewWindow> NewWithOptions(WebviewWindowOptions options);
  // A notch window's handle; on Windows it makes no window (notch_window.hpp).
  [[nodiscard]] std::shared_ptr<NotchWindow> NewNotchWindow(const NotchWindowOptions& options);

  [[nodiscard]] std::pair<std::shared_ptr<Window>, bool> Get(const std::string& name) const {
    return GetByName(name);
  }
  [[nodiscard]] std::pair<std::shared_ptr<Window>, bool> GetByName(const std::string& name) const;
  [[nodiscard]] std::pair<std::shared_ptr<Window>, bool> GetByID(unsigned id) const;
  // The windows registered now, in id order.
  [[nodiscard]] std::vector<std::shared_ptr<Window>> GetAll() const;
  // The last activated window as the platform reports it; none before Run.
  [[nodiscard]] std::shared_ptr<Window> Current() const;
  // Runs for every window registered from now on.
  void OnCreate(createdCallback callback);
  // Registers without starting; the created-callbacks run after the registry's lock is released,
  // so they may use the manager.
  void Add(const std::shared_ptr<Window>& window);
  void Remove(unsigned id);
  bool RemoveByName(const std::string& name);
  // Registers, runs the created-callbacks, then starts the window now or at Run.
  void addAndRun(const std::shared_ptr<Window>& window);
  // Empties the registry and closes what it held, outside the lock; the quit sequence.
  void closeAll();

 private:
  struct registry {
    std::map<unsigned, std::shared_ptr<Window>> windows;
    std::vector<createdCallback> created;
  };

  windowHost& host_;
  conc::Guarded<registry> registry_;
};

}  // namespace fenro::application
