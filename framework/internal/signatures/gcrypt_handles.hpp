#pragma once

// Owners of libgcrypt's objects and the library's one-time start, for this room's sources.

#include <gcrypt.h>

#include <memory>
#include <string_view>
#include <type_traits>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::signatures::gcrypt {

// libgcrypt must be started once before its first use; safe from any thread.
void ensureStarted();

[[nodiscard]] Error errorOf(gcry_error_t code, std::string_view what);

template <class T, void (*Release)(T)>
struct releaser {
  void operator()(T handle) const { Release(handle); }
};
template <class T, void (*Release)(T)>
using owner = std::unique_ptr<std::remove_pointer_t<T>, releaser<T, Release>>;

using sexp = owner<gcry_sexp_t, gcry_sexp_release>;
using mpi = owner<gcry_mpi_t, gcry_mpi_release>;
using point = owner<gcry_mpi_point_t, gcry_mpi_point_release>;
using context = owner<gcry_ctx_t, gcry_ctx_release>;
using md = owner<gcry_md_hd_t, gcry_md_close>;

}  // namespace fenro::internal::signatures::gcrypt
