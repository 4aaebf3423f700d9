/*
 * Registers application event callbacks and delivers events to them, and gives typed access to the
 * values an event carries. Hooks run first, one after another on the calling thread, and can
 * cancel the event; listeners then each get a task of their own. Both kinds are held in maps keyed
 * by event type, each with its own lock, and registering returns a function that takes the
 * callback out again. setupCommonEvents adds listeners that send mapped events back through the
 * queue under their common id.
 */
#include "framework/pkg/application/application_event.hpp"

#include <cstdio>

#include "framework/pkg/application/app.hpp"
#include "framework/pkg/conc/task.hpp"

namespace fenro::application {

namespace {

// The process's plain log, apart from the framework logger.
void plainLog(const char* line) {
  std::fprintf(stderr, "%s\n", line);
}

template <class H>
Remover removerFor(std::shared_mutex& lock,
                   std::map<events::ApplicationEventType, std::vector<std::shared_ptr<H>>>& map,
                   events::ApplicationEventType id, const std::shared_ptr<H>& holder) {
  // A weak reference keeps the remover from holding the callback alive. The lock and map are
  // captured by reference, so they must outlive the remover.
  std::weak_ptr<H> weak = holder;
  return [&lock, &map, id, weak] {
    std::unique_lock guard(lock);
    auto it = map.find(id);
    if (it == map.end()) return;
    // After an earlier removal this can be null; stored holders are not null, so a second call
    // then erases nothing.
    auto target = weak.lock();
    std::erase_if(it->second, [&](const std::shared_ptr<H>& h) { return h == target; });
  };
}

}  // namespace

// The stored type must match exactly. The pointer form of any_cast gives null on a mismatch
// instead of throwing, so a missing key and a wrong type both yield an empty value, false for a
// bool.
template <class T>
T ApplicationEventContext::get(const std::string& key) const {
  if (!data_) return T{};
  auto it = data_->find(key);
  if (it == data_->end()) return T{};
  if (const T* v = std::any_cast<T>(&it->second)) return *v;
  return T{};
}

std::vector<std::string> ApplicationEventContext::OpenedFiles() const {
  return get<std::vector<std::string>>("openedFiles");
}
bool ApplicationEventContext::IsDarkMode() const {
  return get<bool>("isDarkMode");
}
bool ApplicationEventContext::HasVisibleWindows() const {
  return get<bool>("hasVisibleWindows");
}
std::string ApplicationEventContext::Filename() const {
  return get<std::string>("filename");
}

std::string ApplicationEventContext::URL() const {
  // Unlike the getters above, a missing or mistyped URL is also written to the plain log.
  if (!data_ || !data_->contains("url")) {
    plainLog("URL not found in event context");
    return {};
  }
  const std::string* url = std::any_cast<std::string>(&data_->at("url"));
  if (url == nullptr) {
    plainLog("URL not a string in event context");
    return {};
  }
  return *url;
}

std::map<std::string, std::any> ApplicationEventContext::Data() const {
  // Callers get a copy of the map, so adding or removing entries in it leaves the event unchanged.
  return data_ ? *data_ : std::map<std::string, std::any>{};
}

void ApplicationEventContext::setURL(const std::string& url) {
  if (!data_) data_ = std::make_shared<std::map<std::string, std::any>>();
  (*data_)["url"] = url;
}

ApplicationEvent::ApplicationEvent(events::ApplicationEventType id,
                                   std::shared_ptr<ApplicationEventContext> ctx)
    : Id(id), ctx_(ctx ? std::move(ctx) : std::make_shared<ApplicationEventContext>()) {}

// Allocated once and not deleted, so it stays usable while other statics are destroyed at exit.
// All callers share this one context, so a value set on it would show up for each of them.
const std::shared_ptr<ApplicationEventContext>& emptyApplicationEventContext() {
  static const auto* shared =
      new std::shared_ptr<ApplicationEventContext>(std::make_shared<ApplicationEventContext>());
  return *shared;
}

Remover EventManager::OnApplicationEvent(events::ApplicationEventType id,
                                         ApplicationEventCallback callback) {
  auto& reg = app_.appEvents;
  auto holder = std::make_shared<EventListener>(EventListener{std::move(callback)});
  std::unique_lock guard(reg.applicationEventListenersLock);
  reg.applicationEventListeners[id].push_back(holder);
  // Without a platform object the listener is only stored. Otherwise the platform is told in a
  // separate task, so this thread does not run that call while it holds the listener lock.
  if (platformApp* platform = app_.impl()) {
    conc::Spawn([platform, id] { platform->on(id); });
  }
  return removerFor(reg.applicationEventListenersLock, reg.applicationEventListeners, id, holder);
}

// A hook is only stored; unlike OnApplicationEvent, this does not tell the platform about the
// event type.
Remover EventManager::RegisterApplicationEventHook(events::ApplicationEventType id,
                                                   ApplicationEventCallback callback) {
  auto& reg = app_.appEvents;
  auto holder = std::make_shared<eventHook>(eventHook{std::move(callback)});
  std::unique_lock guard(reg.applicationEventHooksLock);
  reg.applicationEventHooks[id].push_back(holder);
  return removerFor(reg.applicationEventHooksLock, reg.applicationEventHooks, id, holder);
}

void EventManager::handleApplicationEvent(const std::shared_ptr<ApplicationEvent>& event) {
  auto& reg = app_.appEvents;
  std::vector<std::shared_ptr<eventHook>> hooks;
  {
    std::shared_lock guard(reg.applicationEventHooksLock);
    if (auto it = reg.applicationEventHooks.find(event->Id);
        it != reg.applicationEventHooks.end()) {
      // Hooks run from a copy after the lock is released, so a hook may register or remove
      // callbacks without deadlocking. One removed meanwhile can still run for this event.
      hooks = it->second;
    }
  }
  // A panicking hook ends the handling of this event: it escapes to the task boundary.
  for (auto& hook : hooks) {
    hook->callback(event);
    // Cancelling here skips the remaining hooks and all listeners.
    if (event->IsCancelled()) return;
  }
  std::vector<std::shared_ptr<EventListener>> listeners;
  {
    std::shared_lock guard(reg.applicationEventListenersLock);
    if (auto it = reg.applicationEventListeners.find(event->Id);
        it != reg.applicationEventListeners.end()) {
      listeners = it->second;
    }
  }
  for (auto& listener : listeners) {
    // The captured shared pointers keep listener and event alive until the task ends, even if the
    // listener is removed. Listeners may run in an order other than that of registration.
    conc::Spawn([listener, event] {
      // Checked again when the task starts, so a cancel by one listener still stops those that
      // have not begun.
      if (event->IsCancelled()) return;
      listener->callback(event);
    });
  }
}

void setupCommonEvents(App& app) {
  // The removers are dropped, so these listeners stay registered, and app must outlive them. The
  // new event reuses the context of the first, so its values remain readable under the common id.
  for (const auto& [windowsID, commonID] : events::applicationEventMapping()) {
    app.Event.OnApplicationEvent(
        windowsID, [&app, commonID](const std::shared_ptr<ApplicationEvent>& event) {
          app.queues().applicationEventQueue.Send(
              std::make_shared<ApplicationEvent>(commonID, event->contextRef()));
        });
  }
}

}  // namespace fenro::application
