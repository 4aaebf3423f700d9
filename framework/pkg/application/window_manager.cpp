/*
 * Registers windows in a map held by the application and answers lookups from it. The map, its
 * lock and the created-callbacks are reached through app_. Lookups hold the lock shared while Add
 * and Remove hold it exclusively, and the shared pointers handed out keep a window alive after it
 * leaves the map. New windows go through addAndRun, which registers, notifies and then starts
 * them.
 */
#include "framework/pkg/application/app.hpp"
#include "framework/pkg/application/webview_window.hpp"

namespace fenro::application {

std::shared_ptr<WebviewWindow> WindowManager::New() {
  return NewWithOptions({});
}

std::shared_ptr<WebviewWindow> WindowManager::NewWithOptions(WebviewWindowOptions options) {
  auto window = NewWindow(std::move(options));
  addAndRun(window);
  return window;
}

std::pair<std::shared_ptr<Window>, bool> WindowManager::GetByName(const std::string& name) const {
  std::shared_lock guard(app_.windowsLock);
  for (const auto& [id, window] : app_.windows) {
    // The first match in the map's order wins when names repeat.
    if (window->Name() == name) return {window, true};
  }
  return {nullptr, false};
}

std::pair<std::shared_ptr<Window>, bool> WindowManager::GetByID(unsigned id) const {
  std::shared_lock guard(app_.windowsLock);
  if (auto it = app_.windows.find(id); it != app_.windows.end()) return {it->second, true};
  return {nullptr, false};
}

std::vector<std::shared_ptr<Window>> WindowManager::GetAll() const {
  std::shared_lock guard(app_.windowsLock);
  std::vector<std::shared_ptr<Window>> all;
  all.reserve(app_.windows.size());
  for (const auto& [id, window] : app_.windows) all.push_back(window);
  return all;
}

std::shared_ptr<Window> WindowManager::Current() const {
  platformApp* platform = app_.impl();
  // Without a platform object there is no current window to ask for.
  if (platform == nullptr) return nullptr;
  // GetByID takes the lock itself, and an id that is not registered gives null.
  return GetByID(platform->getCurrentWindowID()).first;
}

void WindowManager::OnCreate(std::function<void(const std::shared_ptr<Window>&)> callback) {
  app_.windowCreatedCallbacks.push_back(std::move(callback));
}

void WindowManager::Add(const std::shared_ptr<Window>& window) {
  std::unique_lock guard(app_.windowsLock);
  app_.windows[window->ID()] = window;
  for (auto& callback : app_.windowCreatedCallbacks) callback(window);
}

void WindowManager::Remove(unsigned id) {
  std::unique_lock guard(app_.windowsLock);
  app_.windows.erase(id);
}

bool WindowManager::RemoveByName(const std::string& name) {
  auto [window, found] = GetByName(name);
  if (!found) return false;
  // GetByName has let go of its shared lock by now. Holding it across this call would block
  // forever, since Remove needs the lock exclusively.
  Remove(window->ID());
  return true;
}

void WindowManager::addAndRun(const std::shared_ptr<Window>& window) {
  {
    // Held only for the insertion, so the callbacks below can look windows up and already find
    // this one.
    std::unique_lock guard(app_.windowsLock);
    app_.windows[window->ID()] = window;
  }
  for (auto& callback : app_.windowCreatedCallbacks) callback(window);
  // Comes last, so the callbacks have seen the window before it is started.
  app_.runOrDeferToAppRun(window);
}

}  // namespace fenro::application
