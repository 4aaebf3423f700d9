/*
 * Checks that Inflate gives back the original text only when it gets one complete gzip stream and
 * the exact length of its content. A sample script is packed in memory, then the bytes or the
 * length are spoiled in one way at a time, and a panic is expected for each.
 */
#include "framework/internal/packedscript/packed_script.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "framework/pkg/panics/panics.hpp"

namespace fenro::internal::packedscript {
namespace {

// Packs with a single deflate call: deflateBound sizes the buffer for the worst case, so Z_FINISH
// must reach the end of the stream at once.
std::vector<std::uint8_t> gzipped(const std::string& text) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer.
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<std::uint8_t> out(deflateBound(&stream, text.size()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(Inflate, AnythingButTheWholeStreamOfItsLengthIsAPanic) {
  const std::string text = "(()=>{const greeting=\"hello\";console.log(greeting.repeat(40))})();";
  const std::vector<std::uint8_t> packed = gzipped(text);
  ASSERT_EQ(Inflate(packed, text.size()), text);

  std::vector<std::uint8_t> flipped = packed;
  flipped[flipped.size() / 2] ^= 0x20;
  std::vector<std::uint8_t> badChecksum = packed;
  // The trailer is four bytes of CRC-32 and four of length, so this flips a checksum bit.
  badChecksum[badChecksum.size() - 8] ^= 0x01;
  std::vector<std::uint8_t> trailing = packed;
  trailing.push_back(0);
  const std::vector<std::pair<std::vector<std::uint8_t>, std::size_t>> broken = {
      {{packed.begin(), packed.end() - 1}, text.size()},     // the trailer cut short
      {{packed.begin(), packed.begin() + 10}, text.size()},  // the header alone
      {flipped, text.size()},
      {badChecksum, text.size()},
      {trailing, text.size()},
      {packed, text.size() - 1},  // a length the stream overruns
      {packed, text.size() + 1},  // a length the stream falls short of
      {{}, text.size()},
  };
  for (const auto& [bytes, size] : broken) {
    EXPECT_THROW((void)Inflate(bytes, size), panics::PanicError)
        << bytes.size() << " bytes for " << size;
  }
}

}  // namespace
}  // namespace fenro::internal::packedscript
