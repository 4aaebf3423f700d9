/*
 * Reads a body under the caller's limit, either from text held in memory or from a source drained
 * piece by piece until it reports 0 bytes.
 */
#include "framework/internal/httpmodel/body.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace fenro::internal::httpmodel {

const Error& ErrBodyTooLarge() {
  static const Error err("request body too large");
  return err;
}

Body::Body(std::string bytes) {
  // Empty text leaves both pointers null, so it behaves exactly like no body.
  if (!bytes.empty()) text_ = std::make_shared<const std::string>(std::move(bytes));
}

Body::Body(const char* bytes) : Body(std::string(bytes)) {}

Result<std::string> Body::Read(std::size_t limit) const {
  if (text_) {
    if (text_->size() > limit) return std::unexpected(ErrBodyTooLarge());
    return *text_;
  }
  std::string out;
  if (!source_) return out;
  // One byte past the limit tells a body that is too long; no read asks for more.
  const std::size_t most = limit < std::numeric_limits<std::size_t>::max() ? limit + 1 : limit;
  std::vector<char> piece(std::min(bodyPieceSize, most));
  for (;;) {
    // Stays above 0, as a longer `out` has already returned, so 0 bytes read means the end. With a
    // limit of 10 and 8 bytes held, it is 3.
    const std::size_t want = std::min(piece.size(), most - out.size());
    Result<std::size_t> n = source_->Read(std::span(piece.data(), want));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.append(piece.data(), *n);
    if (out.size() > limit) return std::unexpected(ErrBodyTooLarge());
  }
}

std::optional<std::size_t> Body::Length() const {
  if (text_) return text_->size();
  if (!source_) return 0;
  return std::nullopt;
}

}  // namespace fenro::internal::httpmodel
