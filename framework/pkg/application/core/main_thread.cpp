#include "framework/pkg/application/core/app.hpp"

namespace fenro::application {

bool App::dispatchOnMainThread(std::function<void()> fn, std::function<void()> abandoned) {
  platformApp* platform = impl();
  if (platform == nullptr) return false;
  if (platform->isOnMainThread()) {
    fn();
    return true;
  }
  std::uint64_t id = 0;
  {
    std::lock_guard guard(functionStoreLock_);
    // After the loop nothing would ever run the closure, and its caller would wait for ever.
    if (loopEnded_) return false;
    id = functionStore_.add({std::move(fn), std::move(abandoned)});
  }
  platform->dispatchOnMainThread(id);
  return true;
}

std::size_t App::pendingCallbacks() const {
  std::lock_guard guard(functionStoreLock_);
  return functionStore_.size();
}

void App::invokeCallback() {
  platformApp* platform = impl();
  if (platform == nullptr || !platform->isOnMainThread()) {
    panics::Fatal("invokeCallback must always be called on the MainOSThread");
  }
  {
    std::lock_guard guard(functionStoreLock_);
    for (auto& [id, entry] : functionStore_.takeAll()) takenCallbacks_.push_back(std::move(entry));
  }
  // The taken closures wait in a line the wake-ups share rather than in this call: when one of
  // them shows a dialog, the dialog's loop handles the next wake-ups, and those run the closures
  // behind it, whose callers would otherwise wait until the dialog closed.
  while (!takenCallbacks_.empty()) {
    functionStore::entry next = std::move(takenCallbacks_.front());
    takenCallbacks_.pop_front();
    // Outside the lock, so a closure may dispatch again.
    next.run();
  }
}

void App::runStoredCallback(std::uint64_t id) {
  std::optional<functionStore::entry> entry;
  {
    std::lock_guard guard(functionStoreLock_);
    entry = functionStore_.take(id);
  }
  if (!entry) panics::Fatal("dispatchOnMainThread called with invalid id: {}", id);
  entry->run();
}

void App::mainLoopEnded() {
  std::map<std::uint64_t, functionStore::entry> left;
  {
    std::lock_guard guard(functionStoreLock_);
    loopEnded_ = true;
    left = functionStore_.takeAll();
  }
  for (auto& [id, entry] : left) {
    if (entry.abandoned) entry.abandoned();
  }
}

}  // namespace fenro::application
