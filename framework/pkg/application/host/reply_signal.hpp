#pragma once

// The main thread's answer to one caller that waits for it: set once, waited for by one thread.
// It lives where the caller waits (on its stack), so Set is the setter's last touch of it and the
// caller may let it go as soon as Wait returns. Each system gets its cheapest wait: on Windows the
// waiting thread's own event, made at its first wait and kept for the thread's life (under Wine a
// wait on a flag's address took about half as long again as a whole bare round trip through a
// window and an event); elsewhere a mutex and a condition variable.
//
//   replySignal done;
//   hand [&done] { ...; done.Set(); } to the main thread;
//   done.Wait();

#ifdef _WIN32
#include <atomic>
#include <cstdint>
#else
#include <condition_variable>
#include <mutex>
#endif

namespace fenro::application {

class replySignal {
 public:
  replySignal() = default;
  replySignal(const replySignal&) = delete;
  replySignal& operator=(const replySignal&) = delete;

  // Once only.
  void Set();
  // Returns once Set has been called (at once when it was).
  void Wait();

 private:
#ifdef _WIN32
  // The waiting thread's event (auto-reset), or null when the system could make none: then the
  // flag and a wait on its address serve instead.
  [[nodiscard]] static void* waiterEvent();
  void* const event_ = waiterEvent();
  std::atomic<std::uint32_t> set_{0};
#else
  std::mutex mu_;
  std::condition_variable cv_;
  bool set_ = false;
#endif
};

}  // namespace fenro::application
