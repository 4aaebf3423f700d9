#pragma once

// The receiver that hands page-bound custom events to the pages of every window. The HTTP
// transport does not receive events itself, so New installs this one.

#include <memory>

#include "framework/pkg/application/events/custom_event.hpp"

namespace fenro::application {

class App;

class EventIPCTransport final : public FenroEventListener {
 public:
  explicit EventIPCTransport(App& app) : app_(app) {}

  // Serves the windows registered now, in no fixed order, until one cancels the event. The
  // registry is not locked while the windows queue the event, so a window may register or
  // remove windows meanwhile.
  void DispatchFenroEvent(const std::shared_ptr<CustomEvent>& event) override;

 private:
  App& app_;
};

}  // namespace fenro::application
