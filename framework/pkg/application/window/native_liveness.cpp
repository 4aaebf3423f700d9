#include "framework/pkg/application/window/native_liveness.hpp"

namespace fenro::application {

nativeLiveness::entry::~entry() {
  if (owner_ != nullptr) owner_->leave();
}

nativeLiveness::entry nativeLiveness::enter() {
  std::lock_guard guard(mu_);
  if (!alive_) return entry();
  ++inside_[std::this_thread::get_id()];
  return entry(this);
}

void nativeLiveness::leave() {
  std::lock_guard guard(mu_);
  auto it = inside_.find(std::this_thread::get_id());
  if (--it->second == 0) {
    inside_.erase(it);
    left_.notify_all();
  }
}

void nativeLiveness::end() {
  std::unique_lock guard(mu_);
  alive_ = false;
  const std::thread::id self = std::this_thread::get_id();
  // The ending thread's own entries are further up its stack: waiting for them would never end.
  left_.wait(guard, [&] {
    return inside_.empty() || (inside_.size() == 1 && inside_.begin()->first == self);
  });
}

}  // namespace fenro::application
