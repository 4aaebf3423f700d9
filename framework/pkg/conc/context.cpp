/*
 * Builds a tree of context states in which ending one ends all those below it. newChild links a
 * state under its parent, WithDeadline may add a timer, and cancel functions and timers alike end
 * a state through cancel(). Each state has its own mutex and no two are held at once, so calls
 * running up and down the tree cannot deadlock on them.
 */
#include "framework/pkg/conc/context.hpp"

#include <mutex>
#include <unordered_set>

#include "framework/pkg/conc/timer.hpp"

namespace fenro::conc {
namespace detail {

struct ContextState {
  Queue<Unit> done{0};
  std::mutex mu;
  // Empty while the context runs. Set once, under mu, and its presence is what marks the context
  // as ended.
  std::optional<fenro::Error> err;
  std::unordered_set<std::shared_ptr<ContextState>> children;
  // Weak because the parent's set owns its children; a strong pointer back would form a cycle.
  std::weak_ptr<ContextState> parent;
  std::optional<TimePoint> deadline;
  Timer timer;
};

}  // namespace detail

struct ContextAccess {
  static const std::shared_ptr<detail::ContextState>& state(const Context& ctx) {
    return ctx.state_;
  }
  static Context make(std::shared_ptr<detail::ContextState> state) {
    return Context(std::move(state));
  }
};

namespace {

using State = std::shared_ptr<detail::ContextState>;

void cancel(const State& ctx, const fenro::Error& err, bool detachFromParent) {
  std::unordered_set<State> children;
  Timer timer;
  {
    std::lock_guard guard(ctx->mu);
    // The first ending wins. A timer that fires after a cancel, or a second cancel, stops here.
    if (ctx->err) return;
    ctx->err = err;
    // Taken out so that the children are cancelled without this mutex held.
    children.swap(ctx->children);
    timer = ctx->timer;
  }
  // Closed after err is set, so a waiter woken by Done() finds the reason in Err().
  ctx->done.Close();
  timer.Stop();
  // No detaching is needed, as the set that held these children has already been emptied.
  for (const State& child : children) cancel(child, err, false);
  if (!detachFromParent) return;
  if (State parent = ctx->parent.lock()) {
    std::lock_guard guard(parent->mu);
    parent->children.erase(ctx);
  }
}

State newChild(const Context& parent) {
  auto child = std::make_shared<detail::ContextState>();
  const State& up = ContextAccess::state(parent);
  // An empty state is the background context. It never ends, so there is nothing to link to.
  if (!up) return child;
  child->parent = up;
  std::optional<fenro::Error> ended;
  {
    std::lock_guard guard(up->mu);
    child->deadline = up->deadline;
    if (up->err) {
      ended = up->err;
    } else {
      // The check of err and this insertion share one lock. A parent ending at the same time
      // either finds the child in its set or has already left its reason for the child to take.
      up->children.insert(child);
    }
  }
  if (ended) cancel(child, *ended, false);
  return child;
}

CancelFunc cancelFor(const State& ctx) {
  return [ctx] { cancel(ctx, Canceled(), true); };
}

}  // namespace

Queue<Unit> Context::Done() const {
  if (state_) return state_->done;
  static const Queue<Unit>* never = new Queue<Unit>(0);  // never closed, never destroyed
  return *never;
}

std::optional<fenro::Error> Context::Err() const {
  if (!state_) return std::nullopt;
  std::lock_guard guard(state_->mu);
  return state_->err;
}

Context Background() {
  return Context();
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  State child = newChild(parent);
  return {ContextAccess::make(child), cancelFor(child)};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, TimePoint deadline) {
  State child = newChild(parent);
  {
    std::lock_guard guard(child->mu);
    // The parent's deadline comes first or at the same time and will end this child too, so no
    // second timer is started. With a parent due in 30 ms and a request for 1 h, the 30 ms stay.
    if (child->deadline && *child->deadline <= deadline) {
      return {ContextAccess::make(child), cancelFor(child)};
    }
    child->deadline = deadline;
  }
  if (deadline <= Clock::now()) {
    cancel(child, DeadlineExceeded(), true);
    return {ContextAccess::make(child), cancelFor(child)};
  }
  // Held weakly, so that a context nobody holds any more is not kept until its deadline.
  Timer timer = detail::startTimer(
      deadline,
      [weak = std::weak_ptr(child)] {
        if (State ctx = weak.lock()) cancel(ctx, DeadlineExceeded(), true);
      },
      false);
  bool ended = false;
  {
    std::lock_guard guard(child->mu);
    // The child may have ended before its timer was stored, and cancel() then had no timer to
    // stop. In that case the new timer is stopped below.
    ended = child->err.has_value();
    if (!ended) child->timer = timer;
  }
  if (ended) timer.Stop();
  return {ContextAccess::make(child), cancelFor(child)};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Duration timeout) {
  return WithDeadline(parent, Clock::now() + timeout);
}

const fenro::Error& Canceled() {
  static const fenro::Error* err = new fenro::Error("context canceled");
  return *err;
}

const fenro::Error& DeadlineExceeded() {
  static const fenro::Error* err = new fenro::Error("context deadline exceeded");
  return *err;
}

}  // namespace fenro::conc
