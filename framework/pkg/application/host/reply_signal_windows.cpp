#include <windows.h>

#include "framework/pkg/application/host/reply_signal.hpp"
#include "framework/pkg/panics/panics.hpp"
#include "framework/pkg/w32/procs_windows.hpp"

namespace fenro::application {

namespace {

// One auto-reset event per thread that waits, closed when the thread ends. A thread waits for one
// signal at a time, and every Set is met by exactly one Wait, which takes the event back to unset:
// the next signal of the thread finds it as new.
class threadEvent {
 public:
  threadEvent() : handle_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~threadEvent() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  threadEvent(const threadEvent&) = delete;
  threadEvent& operator=(const threadEvent&) = delete;

  [[nodiscard]] HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

void* replySignal::waiterEvent() {
  thread_local const threadEvent event;
  return event.get();
}

void replySignal::Set() {
  if (event_ != nullptr) {
    // The waiter is released only once the event is set, and by then SetEvent is done with the
    // handle: the waiter's thread may end and close it at once.
    SetEvent(static_cast<HANDLE>(event_));
    return;
  }
  set_.store(1, std::memory_order_release);
  // The address is only a key to the system, never read: waking it after the waiter has gone
  // (and its stack has been reused) at most wakes another waiter early, which checks again.
  w32::procWakeByAddressSingle(&set_);
}

void replySignal::Wait() {
  if (event_ != nullptr) {
    if (WaitForSingleObject(static_cast<HANDLE>(event_), INFINITE) != WAIT_OBJECT_0) {
      // Returning would hand the caller an answer the main thread has not written yet.
      panics::Fatal("cannot wait for the main thread's answer: {}", GetLastError());
    }
    return;
  }
  std::uint32_t unset = 0;
  // A wait may end early without a wake-up; the flag decides.
  while (set_.load(std::memory_order_acquire) == 0) {
    (void)w32::procWaitOnAddress(&set_, &unset, sizeof unset, INFINITE);
  }
}

}  // namespace fenro::application
