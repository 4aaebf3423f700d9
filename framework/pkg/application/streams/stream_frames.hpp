#pragma once

// The bytes of the streams' wire. A poll's answer: the magic "FS1\0", a flags byte (bit 0: more
// frames are queued), a big-endian count and the frames, each a big-endian connection id, a kind
// byte, a big-endian length and the data. A batch the page sends: a big-endian count (1 to 4096)
// and that many parts, each a big-endian length and its bytes, filling the body exactly.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/pkg/application/streams/stream_session.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

inline constexpr std::string_view streamMagic{"FS1\0", 4};
inline constexpr std::size_t maxBatchParts = 4096;

// The answer's body, built in `buffer` (grown only when it is too small).
void encodeStreamFrames(std::string& buffer, std::span<const outFrame> frames, bool more);
// The parts of a batch, pointing into `body`; "unable to read frame body" when the body is not
// one.
[[nodiscard]] Result<std::vector<std::string_view>> decodeStreamBatch(std::string_view body);

}  // namespace fenro::application
