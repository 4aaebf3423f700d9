/*
 * Passes closures to the main thread by storing each under an id and giving the platform only that
 * number. runStoredCallback takes out one closure by id, while invokeCallback drains the whole
 * store. mainLoopEnded closes the store and tells the closures left in it that they were
 * abandoned. functionStoreLock_ guards both the store and loopEnded_, and closures run outside it.
 */
#include <limits>

#include "framework/pkg/application/app.hpp"

namespace fenro::application {

bool App::dispatchOnMainThread(std::function<void()> fn, std::function<void()> abandoned) {
  platformApp* platform = impl();
  if (platform == nullptr) return false;
  // On the main thread the closure runs at once, before this returns, and is never stored.
  if (platform->isOnMainThread()) {
    fn();
    return true;
  }
  std::uint64_t id = 0;
  {
    std::lock_guard guard(functionStoreLock_);
    // After the loop nothing would ever run the closure, and its caller would wait for ever.
    if (loopEnded_) return false;
    id = generateFunctionStoreID();
    functionStore_.emplace(id, storedCallback{std::move(fn), std::move(abandoned)});
  }
  // Must follow the emplace: the main thread may look the id up immediately, and runStoredCallback
  // treats a missing id as fatal.
  platform->dispatchOnMainThread(id);
  return true;
}

// Call with functionStoreLock_ held. Keys 0, 1, 3 give 2; ids are reused once their entries are
// gone.
std::uint64_t App::generateFunctionStoreID() const {
  std::uint64_t id = 0;
  // Ascending keys: the first gap is the smallest free id.
  for (const auto& [used, entry] : functionStore_) {
    if (used != id) break;
    if (id == std::numeric_limits<std::uint64_t>::max()) {
      internal::panics::Fatal("Too many functions have been dispatched to the main thread");
    }
    ++id;
  }
  return id;
}

std::size_t App::pendingCallbacks() const {
  std::lock_guard guard(functionStoreLock_);
  return functionStore_.size();
}

void App::invokeCallback() {
  platformApp* platform = impl();
  if (platform == nullptr || !platform->isOnMainThread()) {
    internal::panics::Fatal("invokeCallback must always be called on the MainOSThread");
  }
  std::map<std::uint64_t, storedCallback> batch;
  {
    std::lock_guard guard(functionStoreLock_);
    batch.swap(functionStore_);
  }
  // Outside the lock, so a closure may dispatch again.
  for (auto& [id, entry] : batch) entry.run();
}

void App::runStoredCallback(std::uint64_t id) {
  storedCallback entry;
  {
    std::lock_guard guard(functionStoreLock_);
    auto it = functionStore_.find(id);
    if (it == functionStore_.end()) {
      internal::panics::Fatal("dispatchOnMainThread called with invalid id: {}", id);
    }
    entry = std::move(it->second);
    functionStore_.erase(it);
  }
  entry.run();
}

void App::mainLoopEnded() {
  std::map<std::uint64_t, storedCallback> left;
  {
    std::lock_guard guard(functionStoreLock_);
    // Set under the same lock as the swap, so a concurrent dispatch either lands in `left` or is
    // refused.
    loopEnded_ = true;
    left.swap(functionStore_);
  }
  for (auto& [id, entry] : left) {
    if (entry.abandoned) entry.abandoned();
  }
}

}  // namespace fenro::application
