/*
 * Turns queued frames into the bytes of one poll answer and splits a page's batch into its parts.
 * Encoding works out the whole size first and then writes through a bare pointer, so the size sum
 * and the writes must agree; decoding copies no part and checks each length before using it.
 */
#include "framework/pkg/application/streams/stream_frames.hpp"

#include <cstdint>

namespace fenro::application {

namespace {

void putBigEndian32(char* at, std::uint32_t value) {
  at[0] = static_cast<char>(value >> 24);
  at[1] = static_cast<char>(value >> 16);
  at[2] = static_cast<char>(value >> 8);
  at[3] = static_cast<char>(value);
}

std::uint32_t bigEndian32(std::string_view at) {
  auto byte = [&](std::size_t i) {
    // Goes through unsigned char, since a signed char of 0xff would widen to 0xffffffff.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(at[i]));
  };
  return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

}  // namespace

void encodeStreamFrames(std::string& buffer, std::span<const outFrame> frames, bool more) {
  std::size_t size = streamMagic.size() + 1 + 4;
  // Id 4, kind 1 and length 4 make 9 bytes before the data: one frame "hi" gives 9 + 9 + 2 = 20.
  for (const outFrame& frame : frames) size += 9 + frame.data.size();
  // Swapping in a fresh string spares copying old contents that are overwritten anyway.
  if (buffer.capacity() < size) {
    std::string fresh;
    fresh.reserve(size);
    buffer.swap(fresh);
  }
  buffer.resize(size);
  char* at = buffer.data();
  at = std::copy(streamMagic.begin(), streamMagic.end(), at);
  *at++ = more ? 1 : 0;
  putBigEndian32(at, static_cast<std::uint32_t>(frames.size()));
  at += 4;
  for (const outFrame& frame : frames) {
    putBigEndian32(at, frame.connID);
    at += 4;
    *at++ = static_cast<char>(frame.kind);
    putBigEndian32(at, static_cast<std::uint32_t>(frame.data.size()));
    at += 4;
    at = std::copy(frame.data.begin(), frame.data.end(), at);
  }
}

Result<std::vector<std::string_view>> decodeStreamBatch(std::string_view body) {
  const Error unreadable("unable to read frame body");
  if (body.size() < 4) return std::unexpected(unreadable);
  const std::uint32_t count = bigEndian32(body);
  // Bounded before the reserve, so a huge count allocates no space for parts.
  if (count == 0 || count > maxBatchParts) return std::unexpected(unreadable);
  body.remove_prefix(4);
  std::vector<std::string_view> parts;
  parts.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (body.size() < 4) return std::unexpected(unreadable);
    const std::uint32_t length = bigEndian32(body);
    body.remove_prefix(4);
    if (length > body.size()) return std::unexpected(unreadable);
    parts.push_back(body.substr(0, length));
    body.remove_prefix(length);
  }
  if (!body.empty()) return std::unexpected(unreadable);
  return parts;
}

}  // namespace fenro::application
