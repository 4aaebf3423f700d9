#pragma once

// A clean-up step that runs when its scope ends, for the odd step that has no owner type (native
// handles have theirs in w32/handles_windows.hpp). Dismiss keeps it from running once the work it
// would undo has been handed on:
//
//   if (FAILED(CoInitializeEx(nullptr, model))) return ...;
//   fenro::internal::scope::Exit uninitialise([] { CoUninitialize(); });
//   ...  // every early return uninitialises
//   uninitialise.Dismiss();  // the object returned now owns the initialisation
//   return object;
//
// Guards run in the reverse order of their declaration, also when a panic unwinds the scope. The
// step runs in a destructor, so it must not throw: a throw from it ends the process.

#include <utility>

namespace fenro::internal::scope {

template <class F>
class [[nodiscard]] Exit {
 public:
  explicit Exit(F step) : step_(std::move(step)) {}
  Exit(const Exit&) = delete;
  Exit& operator=(const Exit&) = delete;
  ~Exit() {
    if (armed_) step_();
  }

  // The step will not run.
  void Dismiss() noexcept { armed_ = false; }

 private:
  F step_;
  bool armed_ = true;
};

template <class F>
Exit(F) -> Exit<F>;

}  // namespace fenro::internal::scope
