#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "framework/internal/random/random.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::internal::random {

void Fill(std::span<std::uint8_t> out) {
  // getrandom returns at most 32 MiB per call, and may be interrupted by a signal.
  while (!out.empty()) {
    ssize_t n = getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      panics::Panic(errs::Errorf("getrandom failed: {}", std::strerror(errno)));
    }
    out = out.subspan(static_cast<std::size_t>(n));
  }
}

}  // namespace fenro::internal::random
