/*
 * Fills a span with random bytes from the Windows system generator, in chunks because the API
 * takes its length as a ULONG, which is narrower than a 64-bit size.
 */
#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <algorithm>
#include <limits>

#include "framework/internal/random/random.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/panics/panics.hpp"
#include "framework/pkg/w32/procs_windows.hpp"

namespace fenro::internal::random {

void Fill(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const auto chunk =
        static_cast<ULONG>(std::min<std::size_t>(out.size(), std::numeric_limits<ULONG>::max()));
    NTSTATUS status =
        w32::procBCryptGenRandom(nullptr, out.data(), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // NTSTATUS sets its top bit for warnings and errors, so a negative value is a failure.
    if (status < 0) {
      panics::Panic(errs::Errorf("BCryptGenRandom failed with status 0x{:08x}",
                                 static_cast<unsigned long>(status)));
    }
    out = out.subspan(chunk);
  }
}

}  // namespace fenro::internal::random
