/*
 * Unpacks a stretch of an archive file piece by piece: refill loads compressed bytes into the one
 * input buffer, zlib consumes them, and Read has the output written straight into the caller's
 * span. The z_stream carries the progress between calls, including input loaded but not yet used,
 * so Read goes on from where ReadHeader stopped. next_ is the file position of the next byte to
 * load and end_ the position just past the stretch.
 */
#include "framework/pkg/updater/inflate_reader.hpp"

#include <zlib.h>

namespace fenro::updater {
namespace {

constexpr std::size_t kInflateInput = 64 * 1024;

}  // namespace

struct InflateReader::State {
  z_stream stream{};
};

Result<std::unique_ptr<InflateReader>> InflateReader::Open(ArchiveFile& file, std::uint64_t offset,
                                                           std::uint64_t length, Format format) {
  // zlib keeps a pointer back to the z_stream, so the stream must stay at one address; on the heap
  // it does, while the pointer to it moves into the reader.
  auto state = std::make_unique<State>();
  // Gzip's wrapper is read (and its trailer checked) by zlib itself: 16 + the largest window.
  const int windowBits = format == Format::Gzip ? 16 + MAX_WBITS : -MAX_WBITS;
  if (inflateInit2(&state->stream, windowBits) != Z_OK) {
    return std::unexpected(Error("inflate: cannot start the decompressor"));
  }
  // The third argument is an end position, not a length: offset 100 and length 50 give next_ 100
  // and end_ 150.
  return std::unique_ptr<InflateReader>(
      new InflateReader(file, offset, offset + length, format, std::move(state)));
}

InflateReader::InflateReader(ArchiveFile& file, std::uint64_t offset, std::uint64_t length,
                             Format format, std::unique_ptr<State> state)
    : file_(file),
      next_(offset),
      end_(length),
      format_(format),
      state_(std::move(state)),
      input_(kInflateInput) {}

InflateReader::~InflateReader() {
  inflateEnd(&state_->stream);
}

Error InflateReader::failure(const char* what) const {
  return errs::Errorf("{}: {}", format_ == Format::Gzip ? "gzip" : "flate", what);
}

// Overwrites the buffer from its start, so it may be called only when avail_in is 0.
Result<void> InflateReader::refill() {
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(input_.size(), end_ - next_));
  auto got = file_.ReadSomeAt(next_, std::span(input_).first(wanted));
  if (!got) return std::unexpected(got.error());
  next_ += *got;
  state_->stream.next_in = input_.data();
  state_->stream.avail_in = static_cast<uInt>(*got);
  return {};
}

Result<void> InflateReader::ReadHeader() {
  z_stream& stream = state_->stream;
  // With no room for output, inflate stops once the header is read, before the first data byte.
  std::uint8_t none = 0;
  stream.next_out = &none;
  stream.avail_out = 0;
  while (true) {
    if (stream.avail_in == 0 && next_ < end_) {
      if (auto filled = refill(); !filled) return filled;
    }
    const uInt before = stream.avail_in;
    const int status = inflate(&stream, Z_NO_FLUSH);
    // Z_BUF_ERROR is not a failure here: without room for output it is an expected answer.
    if (status == Z_DATA_ERROR || status == Z_MEM_ERROR || status == Z_STREAM_ERROR) {
      return std::unexpected(failure(stream.msg != nullptr ? stream.msg : "corrupt data"));
    }
    if (stream.avail_in > 0 || (stream.avail_in == before && next_ >= end_)) break;
  }
  if (stream.avail_in == 0 && next_ >= end_) {
    return std::unexpected(failure("unexpected end of compressed data"));
  }
  return {};
}

Result<std::size_t> InflateReader::Read(std::span<std::uint8_t> out) {
  if (ended_ || out.empty()) return std::size_t{0};
  z_stream& stream = state_->stream;
  stream.next_out = out.data();
  // uInt can be narrower than size_t; uncapped, a span of 4 GiB would become 0.
  stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), 1u << 30));
  const uInt offered = stream.avail_out;
  // zlib can consume input without producing output, and a return of 0 would tell the caller that
  // the stream has ended, so this goes on until a byte is out.
  while (stream.avail_out == offered) {
    if (stream.avail_in == 0 && next_ < end_) {
      if (auto filled = refill(); !filled) return std::unexpected(filled.error());
    }
    const int status = inflate(&stream, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      // A gzip file may hold several members one after the other; anything else after one is not
      // a member and fails its header check.
      if (format_ == Format::Gzip && (stream.avail_in > 0 || next_ < end_)) {
        // The reset keeps next_in and avail_in, so the next member is read from the byte after
        // this one's trailer.
        inflateReset(&stream);
        continue;
      }
      ended_ = true;
      break;
    }
    if (status == Z_BUF_ERROR && stream.avail_in == 0 && next_ >= end_) {
      return std::unexpected(failure("unexpected end of compressed data"));
    }
    if (status != Z_OK && status != Z_BUF_ERROR) {
      return std::unexpected(failure(stream.msg != nullptr ? stream.msg : "corrupt data"));
    }
  }
  return static_cast<std::size_t>(offered - stream.avail_out);
}

}  // namespace fenro::updater
