/*
 * Keeps hooks and listeners per event number and runs them when an event is handled. Hooks run
 * first on the caller's task and may cancel; listeners then start on separate tasks, so their
 * order is not fixed. Common events come about through ordinary listeners on the Windows numbers,
 * which put a second event on the queue. Both maps are locked only while they are changed or
 * copied, not while callbacks run.
 */
#include "framework/pkg/application/events/application_event.hpp"

#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/logging/plain_log.hpp"

namespace fenro::application {

namespace {

// Registers under the lock; the remover finds the registration by identity.
template <class H>
Remover registerFor(conc::Guarded<EventManager::byEvent<H>>& registry,
                    events::ApplicationEventType id, const std::shared_ptr<H>& holder) {
  (*registry.Lock())[id].push_back(holder);
  // A weak pointer keeps the remover from prolonging the callback's life. Once the registration is
  // gone, lock() gives null, which matches no entry. The registry itself is held by reference, so
  // a remover must not be called after its manager is destroyed.
  std::weak_ptr<H> weak = holder;
  return [&registry, id, weak] {
    auto map = registry.Lock();
    auto it = map->find(id);
    if (it == map->end()) return;
    auto target = weak.lock();
    std::erase_if(it->second, [&](const std::shared_ptr<H>& h) { return h == target; });
  };
}

}  // namespace

template <class T>
T ApplicationEventContext::get(const std::string& key) const {
  if (!data_) return T{};
  auto it = data_->find(key);
  if (it == data_->end()) return T{};
  // The pointer form of any_cast gives null on a mismatch instead of throwing. The stored type
  // must match exactly: a string "yes" under "isDarkMode" reads as false.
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
  if (!data_ || !data_->contains("url")) {
    // The process's log, not the framework's: the program decides where these lines go.
    logging::Print("URL not found in event context");
    return {};
  }
  const std::string* url = std::any_cast<std::string>(&data_->at("url"));
  if (url == nullptr) {
    logging::Print("URL not a string in event context");
    return {};
  }
  return *url;
}

// Returns a copy of the map, so changes to it do not reach the event.
std::map<std::string, std::any> ApplicationEventContext::Data() const {
  return data_ ? *data_ : std::map<std::string, std::any>{};
}

// The map is created on first use. Events that share this context all see the new address.
void ApplicationEventContext::setURL(const std::string& url) {
  if (!data_) data_ = std::make_shared<std::map<std::string, std::any>>();
  (*data_)["url"] = url;
}

ApplicationEvent::ApplicationEvent(events::ApplicationEventType id,
                                   std::shared_ptr<ApplicationEventContext> ctx)
    : Id(id), ctx_(ctx ? std::move(ctx) : std::make_shared<ApplicationEventContext>()) {}

const std::shared_ptr<ApplicationEventContext>& emptyApplicationEventContext() {
  // Allocated once and deliberately not freed, so the reference stays valid even while the process
  // shuts down.
  static const auto* shared =
      new std::shared_ptr<ApplicationEventContext>(std::make_shared<ApplicationEventContext>());
  return *shared;
}

Remover EventManager::OnApplicationEvent(events::ApplicationEventType id,
                                         ApplicationEventCallback callback) {
  auto holder = std::make_shared<EventListener>(EventListener{std::move(callback)});
  Remover remove = registerFor(listeners_, id, holder);
  // The listener is already in the map when the host is told, and the registry lock has been
  // released.
  host_.listenedFor(id);
  return remove;
}

Remover EventManager::RegisterApplicationEventHook(events::ApplicationEventType id,
                                                   ApplicationEventCallback callback) {
  auto holder = std::make_shared<eventHook>(eventHook{std::move(callback)});
  return registerFor(hooks_, id, holder);
}

void EventManager::handleApplicationEvent(const std::shared_ptr<ApplicationEvent>& event) {
  std::vector<std::shared_ptr<eventHook>> hooks;
  {
    // Working on a copy lets a hook add or remove registrations without deadlock; such changes
    // take effect from the next event.
    auto held = hooks_.RLock();
    if (auto it = held->find(event->Id); it != held->end()) hooks = it->second;
  }
  // A panicking hook ends the handling of this event: it escapes to the task boundary.
  for (auto& hook : hooks) {
    hook->callback(event);
    if (event->IsCancelled()) return;
  }
  std::vector<std::shared_ptr<EventListener>> listeners;
  {
    // Copied only after the hooks have run, so a listener added by a hook still receives this
    // event.
    auto held = listeners_.RLock();
    if (auto it = held->find(event->Id); it != held->end()) listeners = it->second;
  }
  for (auto& listener : listeners) {
    conc::Spawn([listener, event] {
      // Checked again inside the task, because a listener that started earlier may have cancelled
      // the event by now.
      if (event->IsCancelled()) return;
      listener->callback(event);
    });
  }
}

void setupCommonEvents(EventManager& events,
                       const conc::Queue<std::shared_ptr<ApplicationEvent>>& applicationEvents) {
  for (const auto& [windowsID, commonID] : events::applicationEventMapping()) {
    events.OnApplicationEvent(
        windowsID, [&applicationEvents, commonID](const std::shared_ptr<ApplicationEvent>& event) {
          // The twin is a new event with its own cancel flag. A hook that cancels the Windows
          // event keeps this listener from starting, so no twin is sent. The queue is captured by
          // reference and must outlive the registration.
          applicationEvents.Send(std::make_shared<ApplicationEvent>(commonID, event->contextRef()));
        });
  }
}

}  // namespace fenro::application
