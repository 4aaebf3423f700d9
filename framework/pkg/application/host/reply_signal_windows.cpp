#include "framework/pkg/application/host/reply_signal.hpp"
#include "framework/pkg/w32/procs_windows.hpp"

namespace fenro::application {

void replySignal::Set() {
  set_.store(1, std::memory_order_release);
  // The address is only a key to the system, never read: waking it after the waiter has gone
  // (and its stack has been reused) at most wakes another waiter early, which checks again.
  w32::procWakeByAddressSingle(&set_);
}

void replySignal::Wait() {
  std::uint32_t unset = 0;
  // A wait may end early without a wake-up; the flag decides.
  while (set_.load(std::memory_order_acquire) == 0) {
    (void)w32::procWaitOnAddress(&set_, &unset, sizeof unset, INFINITE);
  }
}

}  // namespace fenro::application
