/*
 * Delivers an event to each window in turn until one of them, or anyone else, cancels it.
 */
#include "framework/pkg/application/core/event_ipc_transport.hpp"

#include "framework/pkg/application/core/app.hpp"

namespace fenro::application {

void EventIPCTransport::DispatchFenroEvent(const std::shared_ptr<CustomEvent>& event) {
  for (const auto& window : app_.Window.GetAll()) {
    // Tested before each window, so an event cancelled beforehand reaches none.
    if (event->IsCancelled()) return;
    window->DispatchFenroEvent(event);
  }
}

}  // namespace fenro::application
