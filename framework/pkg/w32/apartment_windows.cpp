/*
 * Passes one held_ flag between owners with std::exchange, so that a moved-from apartment ends
 * nothing and a second reset() has no effect.
 */
#include "framework/pkg/w32/apartment_windows.hpp"

#include <utility>

#include "framework/pkg/w32/shell_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace fenro::w32 {

ComApartment::ComApartment(ComApartment&& other) noexcept
    : held_(std::exchange(other.held_, false)) {}

ComApartment& ComApartment::operator=(ComApartment&& other) noexcept {
  if (this != &other) {
    // The apartment held so far must end first, or overwriting held_ would lose its count.
    reset();
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void ComApartment::reset() {
  if (std::exchange(held_, false)) w32::CoUninitialize();
}

Result<ComApartment> InitializeApartment(DWORD model) {
  const HRESULT result = w32::CoInitializeEx(model);
  if (result != S_OK && result != S_FALSE) {
    return std::unexpected(NewSystemError(static_cast<std::uint32_t>(result)));
  }
  return ComApartment(true);
}

}  // namespace fenro::w32
