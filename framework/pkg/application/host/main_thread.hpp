#pragma once

// The main thread as a room is handed it, and the one body of every form that waits for it. A
// room holds a `mainThreadDispatcher&` from its host; the application object dispatches the same
// way, so the forms below take either.
//
//   Result<> shown = InvokeSync(host_.mainThread(), [impl] { impl->show(); });

#include <concepts>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "framework/pkg/application/host/reply_signal.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::application {

// Given to waiting callers whose closure can no longer run on the main thread.
[[nodiscard]] const Error& ErrMainThreadUnavailable();

class mainThreadDispatcher {
 public:
  virtual ~mainThreadDispatcher() = default;
  // Runs `fn` at once on the main thread, else stores it and wakes the main thread. False (and
  // `fn` never runs) when the main thread's loop is not running; `abandoned` is called instead
  // when the loop ends before the stored closure ran.
  virtual bool dispatchOnMainThread(std::function<void()> fn,
                                    std::function<void()> abandoned = {}) = 0;
};

// What can take work for the main thread: a room's dispatcher, or the application itself.
template <class D>
concept mainThreadDispatch = requires(D& d, std::function<void()> fn) {
  { d.dispatchOnMainThread(fn, fn) } -> std::convertible_to<bool>;
};

namespace detail {

// The one body of every waiting form: R is what the wrapped closure yields. The call lives on the
// caller's stack, which waits until the main thread (or the end of its loop) is done with it: the
// closures stored for it only point at it, and nothing is shared or counted.
template <class R, mainThreadDispatch D, class F>
Result<R> invokeAndWait(D& dispatcher, F&& fn) {
  static_assert(std::is_default_constructible_v<R>, "a panicking closure gives the zero value");
  struct call {
    std::optional<std::decay_t<F>> fn;
    std::optional<Result<R>> result;
    replySignal done;
  } c;
  c.fn.emplace(std::forward<F>(fn));
  auto run = [&c] {
    std::optional<R> result;
    panics::Protect([&] {
      if constexpr (std::is_same_v<R, std::monostate>) {
        (*c.fn)();
        result.emplace();
      } else {
        result.emplace((*c.fn)());
      }
    });
    // What the closure holds goes on the main thread, before the caller is released.
    c.fn.reset();
    // After a panic the handler has run; the caller is released with the zero value.
    c.result.emplace(result ? Result<R>(std::move(*result)) : Result<R>(R{}));
    c.done.Set();
  };
  auto abandoned = [&c] {
    c.fn.reset();
    c.result.emplace(std::unexpected(ErrMainThreadUnavailable()));
    c.done.Set();
  };
  if (!dispatcher.dispatchOnMainThread(run, abandoned)) {
    return std::unexpected(ErrMainThreadUnavailable());
  }
  c.done.Wait();
  return std::move(*c.result);
}

}  // namespace detail

// Every waiting form returns ErrMainThreadUnavailable when the main thread's loop is not running
// or ends before the closure ran, instead of waiting for ever.
template <mainThreadDispatch D, class F>
Result<> InvokeSync(D& dispatcher, F&& fn) {
  auto r = detail::invokeAndWait<std::monostate>(dispatcher, std::forward<F>(fn));
  if (!r) return std::unexpected(r.error());
  return {};
}

template <mainThreadDispatch D, class F>
Result<> InvokeSyncWithError(D& dispatcher, F&& fn) {
  auto r = detail::invokeAndWait<Result<>>(dispatcher, std::forward<F>(fn));
  if (!r) return std::unexpected(r.error());
  return *r;
}

template <mainThreadDispatch D, class F, class T = std::invoke_result_t<F>>
Result<T> InvokeSyncWithResult(D& dispatcher, F&& fn) {
  return detail::invokeAndWait<T>(dispatcher, std::forward<F>(fn));
}

// `fn` gives a Result<T>: the value, or its error.
template <mainThreadDispatch D, class F, class R = std::invoke_result_t<F>,
          class T = typename R::value_type>
Result<T> InvokeSyncWithResultAndError(D& dispatcher, F&& fn) {
  static_assert(std::is_default_constructible_v<T>);
  auto r = detail::invokeAndWait<R>(dispatcher, std::forward<F>(fn));
  if (!r) return std::unexpected(r.error());
  return *r;
}

// `fn` gives a pair of values.
template <mainThreadDispatch D, class F, class P = std::invoke_result_t<F>>
Result<P> InvokeSyncWithResultAndOther(D& dispatcher, F&& fn) {
  return detail::invokeAndWait<P>(dispatcher, std::forward<F>(fn));
}

// Does not wait; on the main thread the closure has run when this returns.
template <mainThreadDispatch D, class F>
void InvokeAsync(D& dispatcher, F&& fn) {
  dispatcher.dispatchOnMainThread(
      [fn = std::forward<F>(fn)]() mutable { panics::Protect([&] { fn(); }); });
}

}  // namespace fenro::application
