/*
 * Starts libgcrypt once per process and turns its error codes into Error values that begin with
 * the caller's label.
 */
#include "framework/internal/signatures/gcrypt_handles.hpp"

namespace fenro::internal::signatures::gcrypt {

void ensureStarted() {
  // A local static is initialised once even when several threads arrive together; the version
  // check has to precede other libgcrypt use.
  static const bool started = [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)started;
}

Error errorOf(gcry_error_t code, std::string_view what) {
  return errs::Errorf("{}: {}", what, gcry_strerror(code));
}

}  // namespace fenro::internal::signatures::gcrypt
