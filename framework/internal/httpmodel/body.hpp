#pragma once

// A request's body, read when a handler asks for it and never past the limit the handler names:
// a page can make the process hold no more than that, and a handler that wants no body reads
// nothing. A body from a source is read once, and copies of a request share it; a body made in
// process as text is held already and reads the same each time.
//
//   Result<std::string> body = r.Body.Read(1u << 20);
//   if (!body && errs::Is(body.error(), ErrBodyTooLarge())) ...  // answer 413; the rest stays
//   unread

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::httpmodel {

// Where a body's bytes come from.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Fills the front of `buffer` with the next bytes and says how many; 0 at the end.
  virtual Result<std::size_t> Read(std::span<char> buffer) = 0;
};

// What reading a body longer than its limit gives.
[[nodiscard]] const Error& ErrBodyTooLarge();

// The most bytes one read of the source asks for.
inline constexpr std::size_t bodyPieceSize = 64u << 10;

class Body {
 public:
  // No body.
  Body() = default;
  // A body made in process, whole; requests are written with their bodies as text.
  Body(std::string bytes);  // NOLINT(google-explicit-constructor)
  Body(const char* bytes);  // NOLINT(google-explicit-constructor)
  explicit Body(std::shared_ptr<BodySource> source) : source_(std::move(source)) {}

  // What is left of the body when it holds at most `limit` bytes. A longer one gives
  // ErrBodyTooLarge once limit + 1 bytes are read, and the rest is never asked for.
  [[nodiscard]] Result<std::string> Read(std::size_t limit) const;
  // The length of a body made as text; 0 for no body; none for a source, which tells it only by
  // being read.
  [[nodiscard]] std::optional<std::size_t> Length() const;

 private:
  std::shared_ptr<const std::string> text_;
  std::shared_ptr<BodySource> source_;
};

}  // namespace fenro::internal::httpmodel
