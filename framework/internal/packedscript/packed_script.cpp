/*
 * Unpacks a gzip stream in one zlib call into a buffer of the promised length, and panics on any
 * mismatch.
 */
#include "framework/internal/packedscript/packed_script.hpp"

#include <zlib.h>

#include <climits>

#include "framework/pkg/panics/panics.hpp"

namespace fenro::internal::packedscript {

std::string Inflate(std::span<const std::uint8_t> packed, std::size_t size) {
  // zlib counts both buffers in uInt, so the casts below would cut a larger size short.
  if (packed.size() > UINT_MAX || size > UINT_MAX) {
    panics::Panic("a page bundle is larger than zlib takes in one call");
  }
  std::string text(size, '\0');
  z_stream stream{};
  // 16 + the largest window: a gzip stream, whose length and CRC-32 trailer zlib checks.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
    panics::Panic("cannot inflate a page bundle: no memory for zlib");
  }
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(text.data());
  stream.avail_out = static_cast<uInt>(text.size());
  const int status = inflate(&stream, Z_FINISH);
  // The stream must have ended, filled the text exactly and left no input over.
  const bool whole = status == Z_STREAM_END && stream.total_out == size && stream.avail_in == 0;
  // Comes before the panic, so zlib's state is freed either way.
  inflateEnd(&stream);
  if (!whole) panics::Panic("a compiled-in page bundle does not inflate to its length");
  return text;
}

}  // namespace fenro::internal::packedscript
