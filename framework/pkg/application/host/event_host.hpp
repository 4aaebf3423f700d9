#pragma once

// The application as its event manager reaches it: the platform that starts reporting an
// application event once someone listens for it, the processor of custom events the application
// made, and the application's error handling.

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/events/events.hpp"

namespace fenro::application {

class EventProcessor;

class eventHost {
 public:
  virtual ~eventHost() = default;
  // Tells the platform, when there is one, that the event has a listener now.
  virtual void listenedFor(events::ApplicationEventType id) = 0;
  // The custom events' hooks, listeners and mailbox; made with the application.
  [[nodiscard]] virtual EventProcessor& customEvents() = 0;
  virtual void reportError(const Error& err) = 0;
};

}  // namespace fenro::application
