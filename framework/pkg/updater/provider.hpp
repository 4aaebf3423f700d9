#pragma once

// A release source. The framework has none of its own: a product that updates itself supplies
// its providers. A provider's Name is fixed for the life of the process and unique in the
// configuration's list, since a found release is downloaded again through the provider that
// named it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/updater/types.hpp"

namespace fenro::updater {

// Where a download's bytes go.
class Writer {
 public:
  virtual ~Writer() = default;
  // The count written, which is all of `bytes` unless there is an error.
  virtual Result<std::size_t> Write(std::span<const std::uint8_t> bytes) = 0;
};

// Bytes written so far and the total, 0 or less when unknown.
using ProgressFunc = std::function<void(std::int64_t written, std::int64_t total)>;

class Provider {
 public:
  virtual ~Provider() = default;
  // A release newer than the request's version for its platform and architecture, none when
  // there is nothing newer, an error when it cannot tell. The updater compares no versions.
  virtual Result<std::optional<Release>> Check(const conc::Context& ctx,
                                               const CheckRequest& request) = 0;
  // Writes the artifact's bytes, may report progress, stops when the context ends, and fails
  // when the artifact is incomplete.
  virtual Result<void> Download(const conc::Context& ctx, const Release& release, Writer& out,
                                const ProgressFunc& progress) = 0;
  [[nodiscard]] virtual std::string Name() const = 0;
};

}  // namespace fenro::updater
