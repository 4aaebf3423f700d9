/*
 * Carries a 32-bit system code as an error detail and compares by that code alone, whatever the
 * text says.
 */
#include "framework/pkg/w32/system_error.hpp"

#include <memory>

namespace fenro::w32 {

SystemError::SystemError(std::uint32_t code)
    : errs::Detail("", systemMessage(code), {}), code_(code) {}

SystemError::SystemError(std::uint32_t code, std::string text)
    : errs::Detail("", std::move(text), {}), code_(code) {}

// The cast gives null for any other kind of detail, which never matches.
// NewSystemError(0x80070057) matches ErrInvalidArgument() even if their texts differ.
bool SystemError::Matches(const errs::Detail& target) const {
  const auto* other = dynamic_cast<const SystemError*>(&target);
  return other != nullptr && other->code_ == code_;
}

Error NewSystemError(std::uint32_t code) {
  return Error(std::make_shared<SystemError>(code));
}

const Error& ErrInvalidArgument() {
  static const Error invalid(std::make_shared<SystemError>(0x80070057u, "invalid argument"));
  return invalid;
}

const Error& ErrNotUtf8() {
  // ERROR_NO_UNICODE_TRANSLATION, which the system's own strict conversion gives.
  static const Error notUtf8(std::make_shared<SystemError>(1113u, "text is not valid UTF-8"));
  return notUtf8;
}

const SystemError* AsSystemError(const Error& err) {
  return errs::As<SystemError>(err);
}

}  // namespace fenro::w32
