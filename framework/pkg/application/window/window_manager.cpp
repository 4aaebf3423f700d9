/*
 * Keeps the registered windows in a map by id and starts new ones through the host. A new window
 * passes through Add, which stores it and runs the created-callbacks, and then to the host, which
 * runs it now or defers it. Lookups copy shared pointers out under the shared lock, so a window
 * that was found stays alive even if another thread removes it. Callbacks and Close run with the
 * registry unlocked, because they may come back to the manager.
 */
#include "framework/pkg/application/window/window_manager.hpp"

#include "framework/pkg/application/host/window_host.hpp"
#include "framework/pkg/application/window/notch_window.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace fenro::application {

std::shared_ptr<WebviewWindow> WindowManager::New() {
  return NewWithOptions({});
}

std::shared_ptr<WebviewWindow> WindowManager::NewWithOptions(WebviewWindowOptions options) {
  auto window = NewWindow(host_, std::move(options));
  addAndRun(window);
  return window;
}

std::shared_ptr<NotchWindow> WindowManager::NewNotchWindow(const NotchWindowOptions&) {
  return std::make_shared<NotchWindow>();
}

std::pair<std::shared_ptr<Window>, bool> WindowManager::GetByName(const std::string& name) const {
  auto held = registry_.RLock();
  // Names need not be unique. The map is walked in id order, so if windows 3 and 7 share a name, 3
  // is returned.
  for (const auto& [id, window] : held->windows) {
    if (window->Name() == name) return {window, true};
  }
  return {nullptr, false};
}

std::pair<std::shared_ptr<Window>, bool> WindowManager::GetByID(unsigned id) const {
  auto held = registry_.RLock();
  if (auto it = held->windows.find(id); it != held->windows.end()) return {it->second, true};
  return {nullptr, false};
}

std::vector<std::shared_ptr<Window>> WindowManager::GetAll() const {
  auto held = registry_.RLock();
  std::vector<std::shared_ptr<Window>> all;
  all.reserve(held->windows.size());
  for (const auto& [id, window] : held->windows) all.push_back(window);
  return all;
}

std::shared_ptr<Window> WindowManager::Current() const {
  std::optional<unsigned> current = host_.currentWindowID();
  if (!current) return nullptr;
  // The platform's answer and the registry are read separately, so an id that is no longer
  // registered gives null.
  return GetByID(*current).first;
}

void WindowManager::OnCreate(createdCallback callback) {
  registry_.Lock()->created.push_back(std::move(callback));
}

void WindowManager::Add(const std::shared_ptr<Window>& window) {
  std::vector<createdCallback> callbacks;
  {
    auto held = registry_.Lock();
    // An id already present has its window replaced.
    held->windows[window->ID()] = window;
    // Copied under the same lock as the insertion. A callback that calls OnCreate changes the
    // registry's list and not this copy, so the loop below stays valid.
    callbacks = held->created;
  }
  for (auto& callback : callbacks) callback(window);
}

void WindowManager::Remove(unsigned id) {
  std::shared_ptr<Window> removed;
  {
    auto held = registry_.Lock();
    if (auto it = held->windows.find(id); it != held->windows.end()) {
      // Moving leaves only an empty pointer for erase to destroy. An unknown id changes nothing.
      removed = std::move(it->second);
      held->windows.erase(it);
    }
  }
  // Released outside the lock: the end of a window waits for its native closures, which may ask
  // the manager.
}

bool WindowManager::RemoveByName(const std::string& name) {
  auto [window, found] = GetByName(name);
  if (!found) return false;
  // With a shared name, one call removes only the window with the lowest id.
  Remove(window->ID());
  return true;
}

void WindowManager::addAndRun(const std::shared_ptr<Window>& window) {
  Add(window);
  host_.runOrDeferToAppRun(window);
}

void WindowManager::closeAll() {
  std::map<unsigned, std::shared_ptr<Window>> closing;
  // The lock handle is a temporary that ends with this statement, before the first Close. A Close
  // that calls Remove then finds an empty map. The created-callbacks are kept.
  registry_.Lock()->windows.swap(closing);
  for (auto& [id, window] : closing) window->Close();
}

}  // namespace fenro::application
