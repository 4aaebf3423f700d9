#include "framework/pkg/conc/task.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "framework/pkg/panics/panics.hpp"

namespace fenro::conc {
namespace {

using namespace std::chrono_literals;

class TaskPool {
 public:
  void spawn(std::move_only_function<void()> work) {
    {
      std::lock_guard guard(mu_);
      jobs_.push_back(std::move(work));
      // Every idle thread takes one job; more jobs than idle threads need a new thread.
      if (jobs_.size() <= static_cast<std::size_t>(idle_)) {
        cv_.notify_one();
        return;
      }
      ++threads_;
    }
    // Started outside the lock, which finishing tasks and other callers need meanwhile.
    try {
      std::thread([this] { worker(); }).detach();
    } catch (const std::system_error& e) {
      panics::Fatal("cannot start a task thread: {}", e.what());
    }
  }

  detail::TaskPoolStats stats() {
    std::lock_guard guard(mu_);
    return {threads_, idle_};
  }

  void setIdleTimeout(Duration timeout) {
    std::lock_guard guard(mu_);
    idleTimeout_ = timeout;
    cv_.notify_all();
  }

 private:
  void worker() {
    std::unique_lock lock(mu_);
    for (;;) {
      while (!jobs_.empty()) {
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        panics::Protect([&job] {
          job();
          job = nullptr;  // what the job holds goes with it, still inside the task
        });
        job = nullptr;
        lock.lock();
      }
      ++idle_;
      // The timeout is read again after every wake-up so that a changed setting applies at once.
      const TimePoint since = Clock::now();
      while (jobs_.empty() && Clock::now() - since < idleTimeout_) {
        cv_.wait_until(lock, since + idleTimeout_);
      }
      --idle_;
      if (jobs_.empty()) {
        --threads_;
        return;
      }
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::move_only_function<void()>> jobs_;
  int threads_ = 0;
  int idle_ = 0;
  Duration idleTimeout_ = 5s;
};

// Never destroyed: tasks may still be running while the process exits.
TaskPool& pool() {
  static TaskPool* shared = new TaskPool();
  return *shared;
}

}  // namespace

void Spawn(std::move_only_function<void()> work) {
  if (!work) return;
  pool().spawn(std::move(work));
}

namespace detail {

TaskPoolStats taskPoolStats() {
  return pool().stats();
}
void setTaskIdleTimeout(Duration timeout) {
  pool().setIdleTimeout(timeout);
}

}  // namespace detail
}  // namespace fenro::conc
