#pragma once

// A write of a whole buffer through a system call that may take only part of it: the system cuts
// a single call short (on Linux at just under 2 GiB, the C runtime of Windows at 2 GiB), so one
// call is not one write.

#include <cstdint>
#include <functional>
#include <span>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::updater {

// Takes what it can of the bytes and answers how many it took.
using writeSomeFunc = std::function<Result<std::size_t>(std::span<const std::uint8_t>)>;

// Calls `writeSome` until every byte is taken or it fails. A call that takes nothing of a
// non-empty buffer fails with "write made no progress" rather than being repeated for ever.
[[nodiscard]] Result<void> writeFully(std::span<const std::uint8_t> bytes,
                                      const writeSomeFunc& writeSome);

}  // namespace fenro::updater
