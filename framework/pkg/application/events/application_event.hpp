#pragma once

// Application events: numbered notifications about the process as a whole, with hooks that run
// first (and may cancel) and listeners that run afterwards, each on a task of its own.

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/pkg/application/events/custom_event.hpp"
#include "framework/pkg/application/host/event_host.hpp"
#include "framework/pkg/conc/guarded.hpp"
#include "framework/pkg/conc/queue.hpp"
#include "framework/pkg/events/events.hpp"

namespace fenro::application {

// A map from key to value; an absent map reads as empty. Accessors give the zero value when the
// key is missing or holds another type.
class ApplicationEventContext {
 public:
  ApplicationEventContext() = default;
  explicit ApplicationEventContext(std::map<std::string, std::any> data)
      : data_(std::make_shared<std::map<std::string, std::any>>(std::move(data))) {}

  [[nodiscard]] std::vector<std::string> OpenedFiles() const;
  [[nodiscard]] bool IsDarkMode() const;
  [[nodiscard]] bool HasVisibleWindows() const;
  [[nodiscard]] std::string Filename() const;
  [[nodiscard]] std::string URL() const;
  [[nodiscard]] std::map<std::string, std::any> Data() const;
  void setURL(const std::string& url);

 private:
  template <class T>
  [[nodiscard]] T get(const std::string& key) const;
  std::shared_ptr<std::map<std::string, std::any>> data_;
};

class ApplicationEvent {
 public:
  // The context is shared by reference: a re-posted common event carries the same object.
  ApplicationEvent(events::ApplicationEventType id,
                   std::shared_ptr<ApplicationEventContext> ctx = nullptr);

  const events::ApplicationEventType Id;

  [[nodiscard]] ApplicationEventContext& Context() const { return *ctx_; }
  [[nodiscard]] const std::shared_ptr<ApplicationEventContext>& contextRef() const { return ctx_; }
  void Cancel() { cancelled_.store(true); }
  [[nodiscard]] bool IsCancelled() const { return cancelled_.load(); }

 private:
  std::shared_ptr<ApplicationEventContext> ctx_;
  std::atomic<bool> cancelled_{false};
};

// The one empty context shared by events that carry nothing.
[[nodiscard]] const std::shared_ptr<ApplicationEventContext>& emptyApplicationEventContext();

using ApplicationEventCallback = std::function<void(const std::shared_ptr<ApplicationEvent>&)>;
// Removes a registration; a second call does nothing.
using Remover = std::function<void()>;

// A registration: removal finds it by identity, so one callback registered twice is two.
struct EventListener {
  ApplicationEventCallback callback;
};
struct eventHook {
  ApplicationEventCallback callback;
};

class EventManager {
 public:
  explicit EventManager(eventHost& host) : host_(host) {}

  Remover OnApplicationEvent(events::ApplicationEventType id, ApplicationEventCallback callback);
  Remover RegisterApplicationEventHook(events::ApplicationEventType id,
                                       ApplicationEventCallback callback);
  // Runs the hooks in order on the caller's task, then starts each listener on a task of its
  // own; a cancelling hook stops both.
  void handleApplicationEvent(const std::shared_ptr<ApplicationEvent>& event);

  // --- custom events
  // Emits a new event: no value gives no data, one value is the data, several make a list.
  // True when the event was cancelled by the time the emission returned.
  template <class... V>
  bool Emit(std::string name, V&&... values) {
    return EmitEvent(std::make_shared<CustomEvent>(std::move(name),
                                                   customEventData(std::forward<V>(values)...)));
  }
  bool EmitEvent(const std::shared_ptr<CustomEvent>& event);
  Remover On(const std::string& name, CustomEventCallback callback);
  Remover OnEvent(const std::string& name, CustomEventCallback callback) {
    return On(name, std::move(callback));
  }
  void OnMultiple(const std::string& name, CustomEventCallback callback, std::int64_t count);
  void Off(const std::string& name);
  void Reset();
  // The page side of every custom event: hands it to each page receiver in order until one
  // cancels it. Called by the event processor's mailbox, one event at a time.
  void dispatch(const std::shared_ptr<CustomEvent>& event);
  // The page receivers, served in the order they were added.
  void addPageReceiver(std::shared_ptr<FenroEventListener> receiver);
  [[nodiscard]] std::vector<std::shared_ptr<FenroEventListener>> pageReceivers() const;

  template <class H>
  using byEvent = std::map<events::ApplicationEventType, std::vector<std::shared_ptr<H>>>;

 private:
  eventHost& host_;
  conc::Guarded<byEvent<EventListener>> listeners_;
  conc::Guarded<byEvent<eventHook>> hooks_;
  conc::Guarded<std::vector<std::shared_ptr<FenroEventListener>>, std::mutex> pageReceivers_;
};

// Re-posts every Windows application event with a common twin under its common number, with the
// same context, through the application event queue.
void setupCommonEvents(EventManager& events,
                       const conc::Queue<std::shared_ptr<ApplicationEvent>>& applicationEvents);

}  // namespace fenro::application
