#pragma once

// Waiting for other tasks: a wait group, a one-shot result cell and a once-guard. WaitGroup and
// Cell are handles (copies share the state), so a task can hold its own copy and outlive a
// caller that stopped waiting.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "framework/pkg/conc/queue.hpp"

namespace fenro::conc {

class WaitGroup {
 public:
  WaitGroup() : state_(std::make_shared<State>()) {}

  // A count that drops below zero is a panic.
  void Add(int delta) const;
  void Done() const { Add(-1); }
  // Returns once the count is zero.
  void Wait() const;
  // False when the count is still above zero after `timeout`.
  bool WaitFor(Duration timeout) const;

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    long count = 0;
  };
  std::shared_ptr<State> state_;
};

// A value set once and waited for. A second Set is refused.
template <class T>
class Cell {
 public:
  Cell() : state_(std::make_shared<State>()) {}

  bool Set(T value) const {
    std::lock_guard guard(state_->mu);
    if (state_->value) return false;
    state_->value.emplace(std::move(value));
    state_->cv.notify_all();
    return true;
  }
  // The references stay valid while any copy of the cell lives.
  const T& Wait() const {
    std::unique_lock lock(state_->mu);
    state_->cv.wait(lock, [this] { return state_->value.has_value(); });
    return *state_->value;
  }
  // nullptr when nothing was set within `timeout`.
  const T* WaitFor(Duration timeout) const {
    std::unique_lock lock(state_->mu);
    if (!state_->cv.wait_for(lock, timeout, [this] { return state_->value.has_value(); })) {
      return nullptr;
    }
    return &*state_->value;
  }
  const T* TryGet() const {
    std::lock_guard guard(state_->mu);
    return state_->value ? &*state_->value : nullptr;
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<T> value;
  };
  std::shared_ptr<State> state_;
};

// A signal set once: a completion without a value.
template <>
class Cell<void> {
 public:
  Cell() : state_(std::make_shared<State>()) {}

  bool Set() const;
  void Wait() const;
  bool WaitFor(Duration timeout) const;
  [[nodiscard]] bool IsSet() const;

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool set = false;
  };
  std::shared_ptr<State> state_;
};

// Runs a function once. Callers that come while it runs wait for it to finish. A function that
// panics still counts as done, as for any other way out.
class Once {
 public:
  Once() = default;
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;

  template <class F>
  void Do(F&& f) {
    if (done_.load(std::memory_order_acquire)) return;
    {
      std::unique_lock lock(mu_);
      if (running_) {
        cv_.wait(lock, [this] { return done_.load(std::memory_order_relaxed); });
        return;
      }
      if (done_.load(std::memory_order_relaxed)) return;
      running_ = true;
    }
    struct Finish {
      Once* once;
      ~Finish() { once->finish(); }
    } finish{this};
    std::forward<F>(f)();
  }

  // Marks the work as done without running it; a later Do does nothing. While a Do is running
  // it is left to finish, and those waiting for it go on waiting.
  void MarkDone() {
    std::lock_guard guard(mu_);
    if (running_) return;
    done_.store(true, std::memory_order_release);
  }
  [[nodiscard]] bool Done() const { return done_.load(std::memory_order_acquire); }

 private:
  void finish() {
    std::lock_guard guard(mu_);
    done_.store(true, std::memory_order_release);
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::atomic<bool> done_{false};
  bool running_ = false;
};

}  // namespace fenro::conc
