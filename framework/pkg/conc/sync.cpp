/*
 * Both types keep their state behind a shared pointer and change it only under its mutex, the one
 * waiters hold while testing their condition. A change therefore cannot slip in between a waiter's
 * test and its sleep, so no wake-up is lost.
 */
#include "framework/pkg/conc/sync.hpp"

#include "framework/pkg/panics/panics.hpp"

namespace fenro::conc {

void WaitGroup::Add(int delta) const {
  std::lock_guard guard(state_->mu);
  state_->count += delta;
  if (state_->count < 0) panics::Panic("negative WaitGroup counter");
  if (state_->count == 0) state_->cv.notify_all();
}

void WaitGroup::Wait() const {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [this] { return state_->count == 0; });
}

bool WaitGroup::WaitFor(Duration timeout) const {
  std::unique_lock lock(state_->mu);
  // The condition is tested before any sleep, so a zero timeout just reports whether the count is
  // zero now.
  return state_->cv.wait_for(lock, timeout, [this] { return state_->count == 0; });
}

bool Cell<void>::Set() const {
  std::lock_guard guard(state_->mu);
  if (state_->set) return false;
  state_->set = true;
  state_->cv.notify_all();
  return true;
}

void Cell<void>::Wait() const {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [this] { return state_->set; });
}

bool Cell<void>::WaitFor(Duration timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, timeout, [this] { return state_->set; });
}

bool Cell<void>::IsSet() const {
  std::lock_guard guard(state_->mu);
  return state_->set;
}

}  // namespace fenro::conc
