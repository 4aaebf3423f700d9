#pragma once

// A value that remembers whether it was given. Used by window options that Windows ignores but
// must carry through unchanged.

#include <utility>

namespace fenro::internal::optional {

// No lock: the owner serialises access.
template <class T>
class Var {
 public:
  void Set(T v) {
    val_ = std::move(v);
    set_ = true;
  }
  // Forgets the value as well as the flag, so Get gives the zero value again.
  void Unset() {
    val_ = T{};
    set_ = false;
  }
  [[nodiscard]] bool IsSet() const { return set_; }
  // The stored value, whether set or not.
  [[nodiscard]] const T& Get() const { return val_; }

 private:
  T val_{};
  bool set_ = false;
};

}  // namespace fenro::internal::optional
