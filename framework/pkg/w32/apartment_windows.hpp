#pragma once

// The calling thread's COM apartment, held by an owner that ends it.

#include <windows.h>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::w32 {

// One successful CoInitializeEx of the thread that made it, balanced by one CoUninitialize when
// the owner is reset or goes. Like a window, it must end on the thread that made it.
class ComApartment {
 public:
  ComApartment() = default;
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ComApartment(ComApartment&& other) noexcept;
  ComApartment& operator=(ComApartment&& other) noexcept;
  ~ComApartment() { reset(); }

  explicit operator bool() const { return held_; }
  void reset();

 private:
  friend Result<ComApartment> InitializeApartment(DWORD model);
  explicit ComApartment(bool held) : held_(held) {}

  bool held_ = false;
};

// Enters COM on the calling thread in `model` (COINIT_APARTMENTTHREADED for windows and
// webviews). A thread already in that model counts once more (S_FALSE) and is held the same way;
// a thread in the other model is RPC_E_CHANGED_MODE, an error.
[[nodiscard]] Result<ComApartment> InitializeApartment(DWORD model);

}  // namespace fenro::w32
