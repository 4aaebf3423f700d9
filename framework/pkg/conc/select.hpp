#pragma once

// A wait on several things at once:
//
//   Select(OnReceive(commands, [&](std::optional<Command> c) { ... }),
//          OnDone(ctx, [&] { ... }),
//          OnTimeout(500ms, [&] { ... }));
//
// Exactly one ready case runs, after every queue involved has been let go of; when several are
// ready one is picked at random, so a busy queue cannot starve the others. A receive case gets
// nullopt when its queue is closed. OnDefault makes the wait non-blocking. Select returns the
// position of the case that ran. Without any case that can become ready it waits for ever.

#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/conc/queue.hpp"

namespace fenro::conc {
namespace detail {

class CaseBase {
 public:
  enum class Kind { Receive, Deadline, Default };
  enum class Enqueued { Waiting, Claimed, Lost };

  explicit CaseBase(Kind kind) : kind_(kind) {}
  CaseBase(const CaseBase&) = delete;
  CaseBase& operator=(const CaseBase&) = delete;

  [[nodiscard]] Kind kind() const { return kind_; }
  // For deadline cases.
  [[nodiscard]] TimePoint deadline() const { return deadline_; }

  // Receive cases: take what is ready now, if anything.
  virtual bool tryNow() { return false; }
  // Receive cases: when ready, claim `waiter` for `index` and take the item (Claimed), or find it
  // claimed already (Lost); otherwise list `waiter` with the queue (Waiting).
  virtual Enqueued enqueue(const std::shared_ptr<Waiter>& /*waiter*/, int /*index*/) {
    return Enqueued::Waiting;
  }
  virtual void dequeue(const Waiter* /*waiter*/) {}
  virtual void run() = 0;

 protected:
  ~CaseBase() = default;
  TimePoint deadline_{};

 private:
  Kind kind_;
};

template <class T, class F>
class RecvCase final : public CaseBase {
 public:
  RecvCase(Queue<T> queue, F f)
      : CaseBase(Kind::Receive), queue_(std::move(queue)), f_(std::move(f)) {}

  bool tryNow() override {
    auto& s = *queue_.state_;
    std::lock_guard guard(s.mu);
    return s.takeLocked(slot_) != QueueState<T>::Take::Empty;
  }

  Enqueued enqueue(const std::shared_ptr<Waiter>& waiter, int index) override {
    auto& s = *queue_.state_;
    std::lock_guard guard(s.mu);
    if (s.readyLocked()) {
      if (!waiter->TryClaim(index)) return Enqueued::Lost;
      s.takeLocked(slot_);
      return Enqueued::Claimed;
    }
    s.receivers.push_back({waiter, index, &slot_});
    return Enqueued::Waiting;
  }

  void dequeue(const Waiter* waiter) override {
    auto& s = *queue_.state_;
    std::lock_guard guard(s.mu);
    s.removeLocked(waiter);
  }

  void run() override { f_(std::move(slot_)); }

 private:
  Queue<T> queue_;
  F f_;
  std::optional<T> slot_;
};

template <class F>
class PlainCase final : public CaseBase {
 public:
  PlainCase(Kind kind, TimePoint deadline, F f) : CaseBase(kind), f_(std::move(f)) {
    deadline_ = deadline;
  }
  void run() override { f_(); }

 private:
  F f_;
};

int select(CaseBase* const* cases, int count);

}  // namespace detail

// `f` gets the item, or nullopt when the queue is closed.
template <class T, class F>
[[nodiscard]] auto OnReceive(Queue<T> queue, F f) {
  return detail::RecvCase<T, F>(std::move(queue), std::move(f));
}

// Runs `f` once `ctx` is cancelled or past its deadline.
template <class F>
[[nodiscard]] auto OnDone(const Context& ctx, F f) {
  auto run = [f = std::move(f)](const std::optional<Unit>&) mutable { f(); };
  return detail::RecvCase<Unit, decltype(run)>(ctx.Done(), std::move(run));
}

template <class F>
[[nodiscard]] auto OnDeadline(TimePoint deadline, F f) {
  return detail::PlainCase<F>(detail::CaseBase::Kind::Deadline, deadline, std::move(f));
}

template <class F>
[[nodiscard]] auto OnTimeout(Duration timeout, F f) {
  return OnDeadline(Clock::now() + timeout, std::move(f));
}

// Runs when no other case is ready at once.
template <class F>
[[nodiscard]] auto OnDefault(F f) {
  return detail::PlainCase<F>(detail::CaseBase::Kind::Default, TimePoint{}, std::move(f));
}

template <class... Cases>
int Select(Cases&&... cases) {
  static_assert((std::is_base_of_v<detail::CaseBase, std::remove_cvref_t<Cases>> && ...),
                "Select takes OnReceive, OnDone, OnTimeout, OnDeadline and OnDefault cases");
  if constexpr (sizeof...(Cases) == 0) {
    return detail::select(nullptr, 0);
  } else {
    detail::CaseBase* const list[] = {static_cast<detail::CaseBase*>(&cases)...};
    return detail::select(list, static_cast<int>(sizeof...(Cases)));
  }
}

}  // namespace fenro::conc
