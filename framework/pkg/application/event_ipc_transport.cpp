/*
 * Hands a custom event to the app's windows one after another until it is cancelled.
 */
#include "framework/pkg/application/event_ipc_transport.hpp"

#include <shared_mutex>
#include <vector>

#include "framework/pkg/application/app.hpp"

namespace fenro::application {

void EventIPCTransport::DispatchFenroEvent(const std::shared_ptr<CustomEvent>& event) {
  std::vector<std::shared_ptr<application::Window>> windows;
  {
    // Copying the pointers keeps each window alive and frees the lock before any window's code
    // runs.
    std::shared_lock guard(app_.windowsLock);
    windows.reserve(app_.windows.size());
    for (const auto& [id, window] : app_.windows) windows.push_back(window);
  }
  for (const auto& window : windows) {
    if (event->IsCancelled()) return;
    window->DispatchFenroEvent(event);
  }
}

}  // namespace fenro::application
