#pragma once

// Lets work that others start (page events, tasks of one click) reach the updater only while it
// lives: the updater's destructor closes the gate and waits for the work that passed it.

#include <condition_variable>
#include <mutex>

namespace fenro::updater {

class taskGate {
 public:
  // False once closed; true means the caller must call leave when done.
  bool enter() {
    std::lock_guard guard(mu_);
    if (closed_) return false;
    ++inside_;
    return true;
  }
  void leave() {
    std::lock_guard guard(mu_);
    if (--inside_ == 0) cv_.notify_all();
  }
  void closeAndWait() {
    std::unique_lock lock(mu_);
    closed_ = true;
    cv_.wait(lock, [this] { return inside_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int inside_ = 0;
  bool closed_ = false;
};

}  // namespace fenro::updater
