#pragma once

// Bounded FIFO queues between tasks. A Queue is a handle: copies share one queue, so a queue is
// passed to producers and consumers by value. Capacity 0 is a hand-off: a send completes only
// when a receiver takes the item. Closing wakes every waiting sender and receiver; receivers
// still drain what is buffered and then see the close, which makes a closed queue a broadcast
// stop signal.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace fenro::conc {

// Monotonic time: deadlines, timers and ticks measure elapsed time and must not jump when the
// wall clock is set.
using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;

// The item of queues that carry no data, such as stop and done signals.
struct Unit {};

enum class RecvStatus { Item, Closed, Timeout };

// The outcome of a receive with a deadline; `value` is present only for RecvStatus::Item.
template <class T>
struct Received {
  RecvStatus status = RecvStatus::Timeout;
  std::optional<T> value;
};

namespace detail {

// One blocked receive: a plain receive or a Select over several queues. It completes exactly
// once: whoever claims it first (a sender, a closer, or the receiver itself when its deadline
// passes) decides which case it completes with. Shared, because queues may still list it after
// its owner has moved on.
class Waiter {
 public:
  static constexpr int kUnclaimed = -1;

  bool TryClaim(int index) {
    int expected = kUnclaimed;
    return claimed_.compare_exchange_strong(expected, index, std::memory_order_acq_rel);
  }
  [[nodiscard]] int Claimed() const { return claimed_.load(std::memory_order_acquire); }

  // Called by the claimer once the item (if any) is in place.
  void Signal() {
    std::lock_guard guard(mu_);
    signalled_ = true;
    cv_.notify_one();
  }
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return signalled_; });
  }
  // False when the deadline passed without a signal.
  bool WaitUntil(TimePoint deadline) {
    std::unique_lock lock(mu_);
    return cv_.wait_until(lock, deadline, [this] { return signalled_; });
  }

 private:
  std::atomic<int> claimed_{kUnclaimed};
  std::mutex mu_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

template <class T>
struct QueueState {
  explicit QueueState(std::size_t cap) : capacity(cap) {}

  struct Receiver {
    std::shared_ptr<Waiter> waiter;
    int index;               // the case this receive completes
    std::optional<T>* slot;  // written by the claimer; left empty for a close
  };
  // A blocked sender lives on its own stack; it is woken under `mu`, so it cannot leave before
  // whoever woke it has let go of the lock.
  struct Sender {
    T* item;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
  };
  enum class Take { Item, Closed, Empty };

  std::mutex mu;
  const std::size_t capacity;
  std::deque<T> items;
  std::deque<Receiver> receivers;  // only while `items` is empty; may hold stale entries
  std::deque<Sender*> senders;     // only while `items` is full
  bool closed = false;

  // Gives `item` to a receiver that is waiting for one; false when none is.
  bool handToReceiverLocked(T& item) {
    while (!receivers.empty()) {
      Receiver receiver = std::move(receivers.front());
      receivers.pop_front();
      if (receiver.waiter->TryClaim(receiver.index)) {
        receiver.slot->emplace(std::move(item));
        receiver.waiter->Signal();
        return true;
      }
    }
    return false;
  }

  static void release(Sender* sender, bool ok) {
    sender->ok = ok;
    sender->done = true;
    sender->cv.notify_one();
  }

  [[nodiscard]] bool readyLocked() const { return !items.empty() || !senders.empty() || closed; }

  Take takeLocked(std::optional<T>& out) {
    if (!items.empty()) {
      out.emplace(std::move(items.front()));
      items.pop_front();
      if (!senders.empty()) {
        // Room was made: the longest-waiting sender's item moves in behind the others.
        Sender* sender = senders.front();
        senders.pop_front();
        items.push_back(std::move(*sender->item));
        release(sender, true);
      }
      return Take::Item;
    }
    if (!senders.empty()) {
      Sender* sender = senders.front();
      senders.pop_front();
      out.emplace(std::move(*sender->item));
      release(sender, true);
      return Take::Item;
    }
    return closed ? Take::Closed : Take::Empty;
  }

  void removeLocked(const Waiter* waiter) {
    std::erase_if(receivers, [waiter](const Receiver& r) { return r.waiter.get() == waiter; });
  }
};

template <class T, class F>
class RecvCase;

}  // namespace detail

template <class T>
class Queue {
 public:
  explicit Queue(std::size_t capacity = 0)
      : state_(std::make_shared<detail::QueueState<T>>(capacity)) {}

  // Blocks while the queue is full (for capacity 0: until a receiver takes the item). False when
  // the queue is closed, before or while waiting; the item is then dropped.
  bool Send(T item) const {
    auto& s = *state_;
    std::unique_lock lock(s.mu);
    if (s.closed) return false;
    if (s.handToReceiverLocked(item)) return true;
    if (s.items.size() < s.capacity) {
      s.items.push_back(std::move(item));
      return true;
    }
    typename detail::QueueState<T>::Sender self{&item};
    s.senders.push_back(&self);
    self.cv.wait(lock, [&self] { return self.done; });
    return self.ok;
  }

  // Never blocks: false when the queue is closed or has no room (for capacity 0: when no
  // receiver is waiting).
  bool TrySend(T item) const {
    auto& s = *state_;
    std::lock_guard guard(s.mu);
    if (s.closed) return false;
    if (s.handToReceiverLocked(item)) return true;
    if (s.items.size() < s.capacity) {
      s.items.push_back(std::move(item));
      return true;
    }
    return false;
  }

  // Blocks until an item arrives; nullopt once the queue is closed and drained.
  std::optional<T> Receive() const { return receive(std::nullopt).value; }
  Received<T> ReceiveFor(Duration timeout) const { return receive(Clock::now() + timeout); }
  Received<T> ReceiveUntil(TimePoint deadline) const { return receive(deadline); }

  // Never blocks: nullopt when nothing is waiting to be received or the queue is closed.
  std::optional<T> TryReceive() const {
    auto& s = *state_;
    std::optional<T> item;
    std::lock_guard guard(s.mu);
    s.takeLocked(item);
    return item;
  }

  // Idempotent.
  void Close() const {
    auto& s = *state_;
    std::lock_guard guard(s.mu);
    if (s.closed) return;
    s.closed = true;
    for (auto& receiver : s.receivers) {
      if (receiver.waiter->TryClaim(receiver.index)) receiver.waiter->Signal();
    }
    s.receivers.clear();
    for (auto* sender : s.senders) detail::QueueState<T>::release(sender, false);
    s.senders.clear();
  }

  [[nodiscard]] bool Closed() const {
    std::lock_guard guard(state_->mu);
    return state_->closed;
  }
  // Buffered items (always 0 for a hand-off queue).
  [[nodiscard]] std::size_t Size() const {
    std::lock_guard guard(state_->mu);
    return state_->items.size();
  }
  [[nodiscard]] std::size_t Capacity() const { return state_->capacity; }

  // Whether both handles name the same queue.
  friend bool operator==(const Queue& a, const Queue& b) { return a.state_ == b.state_; }

 private:
  template <class U, class F>
  friend class detail::RecvCase;
  using State = detail::QueueState<T>;

  Received<T> receive(std::optional<TimePoint> deadline) const {
    auto& s = *state_;
    std::optional<T> slot;
    std::shared_ptr<detail::Waiter> waiter;
    {
      std::lock_guard guard(s.mu);
      switch (s.takeLocked(slot)) {
        case State::Take::Item:
          return {RecvStatus::Item, std::move(slot)};
        case State::Take::Closed:
          return {RecvStatus::Closed, std::nullopt};
        case State::Take::Empty:
          break;
      }
      if (deadline && *deadline <= Clock::now()) return {RecvStatus::Timeout, std::nullopt};
      waiter = std::make_shared<detail::Waiter>();
      s.receivers.push_back({waiter, 0, &slot});
    }
    if (deadline && !waiter->WaitUntil(*deadline)) {
      if (waiter->TryClaim(1)) {
        std::lock_guard guard(s.mu);
        s.removeLocked(waiter.get());
        return {RecvStatus::Timeout, std::nullopt};
      }
      // Claimed in the meantime: the item or the close is on its way.
    }
    waiter->Wait();
    if (slot) return {RecvStatus::Item, std::move(slot)};
    return {RecvStatus::Closed, std::nullopt};
  }

  std::shared_ptr<State> state_;
};

}  // namespace fenro::conc
