#pragma once

// Hands items to one consumer strictly one at a time and in the order they were sent. Senders
// never wait: the pending list has no bound, and one drain task exists only while items wait, so a
// slow consumer delays later items but never the tasks that send them. Copies share one mailbox.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::internal::mailbox {

template <class T>
class Mailbox {
 public:
  using Consumer = std::function<void(const T&)>;

  explicit Mailbox(Consumer consume) : state_(std::make_shared<State>(std::move(consume))) {}

  // Queues the item; the first item into an empty mailbox starts the drain task.
  void Send(T item) const {
    std::size_t length = 0;
    {
      std::lock_guard guard(state_->lock);
      state_->pending.push_back(std::move(item));
      length = state_->pending.size();
    }
    if (length == 1) conc::Spawn([state = state_] { drain(state); });
  }

  // Items sent and not yet consumed, the one being consumed included.
  [[nodiscard]] std::size_t Pending() const {
    std::lock_guard guard(state_->lock);
    return state_->pending.size();
  }

 private:
  struct State {
    explicit State(Consumer c) : consume(std::move(c)) {}
    std::mutex lock;
    // The item being consumed stays at the head until it is done, so a Send meanwhile sees a
    // non-empty list and starts no second drain.
    std::deque<T> pending;
    Consumer consume;
  };

  // The drain task holds a share of the state: a mailbox dropped while items wait still delivers
  // them.
  static void drain(const std::shared_ptr<State>& state) {
    for (;;) {
      const T* head = nullptr;
      {
        std::lock_guard guard(state->lock);
        // Appending to a deque leaves references to its elements valid.
        head = &state->pending.front();
      }
      // A panicking consumer must not end the drain: the head would stay and wedge the mailbox.
      panics::Protect([&] { state->consume(*head); });
      std::lock_guard guard(state->lock);
      state->pending.pop_front();
      if (state->pending.empty()) {
        std::deque<T>().swap(state->pending);
        return;
      }
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace fenro::internal::mailbox
