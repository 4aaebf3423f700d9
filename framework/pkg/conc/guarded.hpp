#pragma once

// A value and the mutex that guards it, kept together so the value cannot be reached without the
// lock. Access is through a lock handle (the lock is held while the handle lives) or through a
// closure that runs under the lock.
//
//   conc::Guarded<std::map<int, std::string>> names;
//   names.Lock()->emplace(1, "one");                     // exclusive, for this statement
//   std::size_t n = names.RLock()->size();               // shared (with a shared mutex)
//   auto copy = names.Read([](const auto& m) { return m; });
//   {
//     auto held = names.Lock();                          // held until the end of the block
//     held->erase(1);
//     (*held)[2] = "two";
//   }
//
// Never call out of the holder (callbacks, other rooms) while a handle lives: copy what the call
// needs and let the handle go first.

#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <utility>

namespace fenro::conc {

template <class T, class Mutex = std::shared_mutex>
class Guarded {
 public:
  // Holds the lock (exclusive, or shared for a const `U`) for as long as it lives.
  template <class U, class Lock>
  class Handle {
   public:
    Handle(U& value, Lock lock) : value_(&value), lock_(std::move(lock)) {}
    U& operator*() const { return *value_; }
    U* operator->() const { return value_; }

   private:
    U* value_;
    Lock lock_;
  };

  using SharedLock = std::conditional_t<std::is_same_v<Mutex, std::shared_mutex>,
                                        std::shared_lock<Mutex>, std::unique_lock<Mutex>>;

  Guarded() = default;
  template <class... A>
  explicit Guarded(std::in_place_t, A&&... args) : value_(std::forward<A>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  [[nodiscard]] Handle<T, std::unique_lock<Mutex>> Lock() {
    return {value_, std::unique_lock<Mutex>(mu_)};
  }
  // Shared with a shared mutex, exclusive otherwise.
  [[nodiscard]] Handle<const T, SharedLock> RLock() const { return {value_, SharedLock(mu_)}; }

  // Runs `fn` on the value under the exclusive lock and gives what it returns.
  template <class F>
  decltype(auto) Write(F&& fn) {
    std::unique_lock<Mutex> guard(mu_);
    return std::forward<F>(fn)(value_);
  }
  // Runs `fn` on the value under the shared lock and gives what it returns.
  template <class F>
  decltype(auto) Read(F&& fn) const {
    SharedLock guard(mu_);
    return std::forward<F>(fn)(std::as_const(value_));
  }

 private:
  mutable Mutex mu_;
  T value_{};
};

}  // namespace fenro::conc
