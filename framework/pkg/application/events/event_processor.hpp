#pragma once

// The event processor: hooks and listeners of custom events by name, and the mailbox that hands
// every emitted event to the page side one at a time, in emission order.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "framework/internal/mailbox/mailbox.hpp"
#include "framework/pkg/application/events/application_event.hpp"
#include "framework/pkg/application/events/custom_event.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

// A listener registration; removal finds it by identity.
struct eventListener {
  CustomEventCallback callback;
  // -1: without limit; above 0: the events still to be delivered.
  std::int64_t counter = -1;
  bool toDelete = false;
};

struct hook {
  CustomEventCallback callback;
};

class EventProcessor {
 public:
  using Dispatch = std::function<void(const std::shared_ptr<CustomEvent>&)>;

  // `dispatch` receives every event that no hook cancelled, one at a time and in emission order.
  explicit EventProcessor(Dispatch dispatch);

  Remover On(const std::string& name, CustomEventCallback callback);
  Remover Once(const std::string& name, CustomEventCallback callback);
  // Called for `count` events; a count of 0 still gets one.
  Remover OnMultiple(const std::string& name, CustomEventCallback callback, std::int64_t count);
  // Removes every listener of the name; its hooks stay.
  void Off(const std::string& name);
  void OffAll();
  Remover RegisterHook(const std::string& name, CustomEventCallback callback);

  // Runs the hooks in order on the calling task (a panic in one reaches the caller); unless one
  // cancels, starts the listeners, each on a task of its own, and hands the event to the page
  // side. A null event does nothing. Never fails: event data is not typed.
  Result<> Emit(const std::shared_ptr<CustomEvent>& event);

  [[nodiscard]] std::size_t listenerCount(const std::string& name) const;

 private:
  struct State;
  Remover registerListener(const std::string& name, CustomEventCallback callback,
                           std::int64_t counter);
  static void dispatchEventToListeners(State& state, const std::shared_ptr<CustomEvent>& event);

  // Shared with the listener tasks and weakly with the removers, which may outlive the processor.
  std::shared_ptr<State> state_;
};

[[nodiscard]] std::unique_ptr<EventProcessor> NewFenroEventProcessor(
    EventProcessor::Dispatch dispatch);

}  // namespace fenro::application
