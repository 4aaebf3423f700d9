/*
 * Defines the one error object that stands for a failed authentication.
 */
#include "framework/internal/crypto/crypto.hpp"

namespace fenro::internal::crypto {

const Error& ErrAuthenticationFailed() {
  static const Error err("cipher: message authentication failed");
  return err;
}

}  // namespace fenro::internal::crypto
