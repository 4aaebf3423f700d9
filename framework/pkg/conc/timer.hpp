#pragma once

// Timers and tickers. All of them share one timer thread that keeps a heap of deadlines; the
// function of an AfterFunc timer runs on a task of its own, so a slow one delays no other timer.

#include <functional>
#include <memory>

#include "framework/pkg/conc/queue.hpp"

namespace fenro::conc {

namespace detail {
struct TimerEntry;
}

class Timer;

namespace detail {
// Starts a one-shot timer. `onTask` false runs `action` on the timer thread itself, for short
// work that never blocks (closing a queue, a TrySend).
Timer startTimer(TimePoint when, std::move_only_function<void()> action, bool onTask);
}  // namespace detail

// A one-shot timer handle; copies share the timer. Dropping the handle does not stop the timer.
class Timer {
 public:
  Timer() = default;
  // True when this call stopped the timer before it fired; false when it has fired (or been
  // stopped) already.
  bool Stop();

 private:
  friend Timer detail::startTimer(TimePoint, std::move_only_function<void()>, bool);
  explicit Timer(std::shared_ptr<detail::TimerEntry> entry) : entry_(std::move(entry)) {}
  std::shared_ptr<detail::TimerEntry> entry_;
};

// Runs `f` on a task of its own once `after` has passed, unless the timer is stopped first.
Timer AfterFunc(Duration after, std::move_only_function<void()> f);

// A queue that receives the time once `after` has passed.
[[nodiscard]] Queue<TimePoint> After(Duration after);

// Delivers the time every `period` on Ticks(), a queue of capacity 1: a tick that finds the
// previous one still unread is dropped, so a slow reader gets no backlog. Stopped when destroyed.
class Ticker {
 public:
  explicit Ticker(Duration period);
  Ticker(Ticker&& other) noexcept = default;
  Ticker& operator=(Ticker&& other) noexcept;
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;
  ~Ticker() { Stop(); }

  [[nodiscard]] const Queue<TimePoint>& Ticks() const { return ticks_; }
  // No tick is sent after Stop returns; the queue stays open.
  void Stop();

 private:
  Queue<TimePoint> ticks_;
  std::shared_ptr<detail::TimerEntry> entry_;
};

}  // namespace fenro::conc
