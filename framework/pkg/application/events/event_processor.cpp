/*
 * Runs an emitted event through the hooks of its name on the calling task, then sends it down two
 * independent paths: a spawned task that starts the listeners, and a mailbox that feeds the page
 * side. Hooks and listeners sit in separate maps, each under its own lock, in a state block that
 * spawned tasks keep alive. No callback runs while a lock is held, so callbacks may register,
 * remove or emit.
 */
#include "framework/pkg/application/events/event_processor.hpp"

#include <mutex>
#include <utility>

#include "framework/pkg/conc/task.hpp"

namespace fenro::application {

struct EventProcessor::State {
  explicit State(Dispatch dispatch) : frontendEvents(std::move(dispatch)) {}

  // Lists keep registration order, and a name whose list becomes empty is erased.
  std::map<std::string, std::vector<std::shared_ptr<eventListener>>> listeners;
  mutable std::shared_mutex notifyLock;
  internal::mailbox::Mailbox<std::shared_ptr<CustomEvent>> frontendEvents;
  std::map<std::string, std::vector<std::shared_ptr<hook>>> hooks;
  std::shared_mutex hookLock;
};

namespace {

template <class H>
Remover removerFor(std::weak_ptr<void> owner, std::shared_mutex& lock,
                   std::map<std::string, std::vector<std::shared_ptr<H>>>& map,
                   const std::string& name, const std::shared_ptr<H>& holder) {
  std::weak_ptr<H> weak = holder;
  return [owner = std::move(owner), &lock, &map, name, weak] {
    // Must come before the lock is touched: `lock` and `map` are references into the owner's state
    // and dangle once it is gone. Holding `alive` keeps them valid until the guard is released.
    auto alive = owner.lock();
    if (!alive) return;
    std::unique_lock guard(lock);
    auto it = map.find(name);
    if (it == map.end()) return;
    auto target = weak.lock();
    if (!target) return;
    // Matches the holder, not the callback, so a callback registered twice loses one registration.
    std::erase_if(it->second, [&](const std::shared_ptr<H>& h) { return h == target; });
    if (it->second.empty()) map.erase(it);
  };
}

}  // namespace

EventProcessor::EventProcessor(Dispatch dispatch)
    : state_(std::make_shared<State>(std::move(dispatch))) {}

std::unique_ptr<EventProcessor> NewFenroEventProcessor(EventProcessor::Dispatch dispatch) {
  return std::make_unique<EventProcessor>(std::move(dispatch));
}

Remover EventProcessor::registerListener(const std::string& name, CustomEventCallback callback,
                                         std::int64_t counter) {
  auto holder = std::make_shared<eventListener>(eventListener{std::move(callback), counter, false});
  std::unique_lock guard(state_->notifyLock);
  state_->listeners[name].push_back(holder);
  return removerFor(state_, state_->notifyLock, state_->listeners, name, holder);
}

Remover EventProcessor::On(const std::string& name, CustomEventCallback callback) {
  return registerListener(name, std::move(callback), -1);
}

Remover EventProcessor::Once(const std::string& name, CustomEventCallback callback) {
  return registerListener(name, std::move(callback), 1);
}

Remover EventProcessor::OnMultiple(const std::string& name, CustomEventCallback callback,
                                   std::int64_t count) {
  // A negative count acts as no limit, since dispatch neither lowers it nor finds it at zero.
  return registerListener(name, std::move(callback), count);
}

void EventProcessor::Off(const std::string& name) {
  // Listener tasks already started hold their own pointer, so a callback may still run after this
  // returns.
  std::unique_lock guard(state_->notifyLock);
  state_->listeners.erase(name);
}

void EventProcessor::OffAll() {
  std::unique_lock guard(state_->notifyLock);
  state_->listeners.clear();
}

Remover EventProcessor::RegisterHook(const std::string& name, CustomEventCallback callback) {
  auto holder = std::make_shared<hook>(hook{std::move(callback)});
  std::unique_lock guard(state_->hookLock);
  state_->hooks[name].push_back(holder);
  return removerFor(state_, state_->hookLock, state_->hooks, name, holder);
}

std::size_t EventProcessor::listenerCount(const std::string& name) const {
  std::shared_lock guard(state_->notifyLock);
  auto it = state_->listeners.find(name);
  return it == state_->listeners.end() ? 0 : it->second.size();
}

Result<> EventProcessor::Emit(const std::shared_ptr<CustomEvent>& event) {
  if (!event) return {};
  // Copied so that the hooks run unlocked. Hooks added or removed meanwhile count from the next
  // emission.
  std::vector<std::shared_ptr<hook>> hooks;
  {
    std::shared_lock guard(state_->hookLock);
    if (auto it = state_->hooks.find(event->Name); it != state_->hooks.end()) hooks = it->second;
  }
  for (const auto& h : hooks) {
    h->callback(event);
    if (event->IsCancelled()) return {};
  }
  // The listener list is read on the new task, so a change made right after Emit returns may still
  // affect this event.
  conc::Spawn([state = state_, event] { dispatchEventToListeners(*state, event); });
  state_->frontendEvents.Send(event);
  return {};
}

void EventProcessor::dispatchEventToListeners(State& state,
                                              const std::shared_ptr<CustomEvent>& event) {
  // Held for writing throughout: counters and the list change here.
  std::unique_lock guard(state.notifyLock);
  auto it = state.listeners.find(event->Name);
  if (it == state.listeners.end()) return;
  bool marked = false;
  for (const auto& listener : it->second) {
    // A counter of 3 goes to 2, 1 and 0, and the third event is the last. A counter of 0 is left
    // alone, gets this event and is then removed.
    if (listener->counter > 0) --listener->counter;
    conc::Spawn([listener, event] {
      // A page receiver or another listener may have cancelled meanwhile; the event has still used
      // up one count.
      if (event->IsCancelled()) return;
      listener->callback(event);
    });
    if (listener->counter == 0) {
      // Only marked here, as erasing inside the loop would invalidate its iterator.
      listener->toDelete = true;
      marked = true;
    }
  }
  if (!marked) return;
  std::erase_if(it->second, [](const std::shared_ptr<eventListener>& l) { return l->toDelete; });
  if (it->second.empty()) state.listeners.erase(it);
}

}  // namespace fenro::application
