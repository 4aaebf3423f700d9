#pragma once

// Contexts carry cancellation down a tree of work: cancelling a context, or reaching its
// deadline, ends it and every context derived from it. A Context is a cheap handle.

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "framework/pkg/conc/queue.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::conc {

namespace detail {
struct ContextState;
}

class Context {
 public:
  // The background context, which never ends.
  Context() = default;

  // Closed once the context ends, so it works in Select (OnDone) and as a plain wait
  // (Done().Receive() returns when it closes).
  [[nodiscard]] Queue<Unit> Done() const;
  // Why the context ended: Canceled() or DeadlineExceeded() (for a derived context, its
  // parent's reason); none while it runs.
  [[nodiscard]] std::optional<fenro::Error> Err() const;

 private:
  friend struct ContextAccess;
  explicit Context(std::shared_ptr<detail::ContextState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::ContextState> state_;
};

// Idempotent and safe from any task.
using CancelFunc = std::function<void()>;

[[nodiscard]] Context Background();
[[nodiscard]] std::pair<Context, CancelFunc> WithCancel(const Context& parent);
// A parent's earlier deadline stays in force.
[[nodiscard]] std::pair<Context, CancelFunc> WithDeadline(const Context& parent,
                                                          TimePoint deadline);
[[nodiscard]] std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Duration timeout);

// The two reasons a context ends, matched by identity with errs::Is.
[[nodiscard]] const fenro::Error& Canceled();
[[nodiscard]] const fenro::Error& DeadlineExceeded();

}  // namespace fenro::conc
