#include "framework/pkg/application/host/reply_signal.hpp"

namespace fenro::application {

void replySignal::Set() {
  // Notified under the lock: the waiter cannot return, and free the signal, before it is let go.
  std::lock_guard guard(mu_);
  set_ = true;
  cv_.notify_one();
}

void replySignal::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return set_; });
}

}  // namespace fenro::application
