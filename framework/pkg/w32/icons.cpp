/*
 * Turns the bytes of a PNG or ICO file into the data of one icon image. iconResourceData tells the
 * formats apart: a PNG passes through whole, while an ICO goes to selectICOImage, which has
 * parseICODirectory check the directory and then copies out the best entry. Fit comes first in
 * that choice, then closeness in size, then colour depth.
 */
#include "framework/pkg/w32/icons.hpp"

#include <cstdlib>
#include <limits>

#include "framework/pkg/w32/image.hpp"

namespace fenro::w32 {
namespace {

constexpr std::size_t kICOHeaderSize = 6;
constexpr std::size_t kICOEntrySize = 16;

// The little-endian readers do not check bounds; callers must have made sure that the bytes exist.
std::uint16_t icoLE16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t icoLE32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

bool isICOHeader(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kICOHeaderSize && icoLE32(bytes, 0) == 0x00010000;
}

bool fitsWanted(const icoImageEntry& entry, int width, int height) {
  return entry.width <= width && entry.height <= height;
}

std::int64_t sizeDistance(const icoImageEntry& entry, int width, int height) {
  return std::llabs(entry.width - width) + std::llabs(entry.height - height);
}

}  // namespace

// Without a bit count the depth is the smallest one that holds the colours: 16 colours give 4, 17
// give 5. With neither, the display's depth is assumed, which counts as a perfect match.
int icoImageEntry::effectiveBitDepth(int displayDepth) const {
  if (bitCount != 0) return bitCount;
  if (colorCount != 0) {
    int bits = 0;
    while ((1U << bits) < colorCount) ++bits;
    return bits;
  }
  return displayDepth;
}

// Order of preference: the display's depth, then the highest below it, then the lowest above it.
// For a display of 16, 8 beats 4 and 4 beats 24. Equal depths give false, so the earlier entry
// stays.
bool betterBitDepth(int candidate, int best, int display) {
  if (candidate == display) return best != display;
  if (best == display) return false;
  if (candidate < display && best > display) return true;
  if (candidate > display && best > display) return candidate < best;
  if (candidate < display && best < display) return candidate > best;
  return false;
}

Result<std::vector<icoImageEntry>> parseICODirectory(std::span<const std::uint8_t> bytes) {
  if (!isICOHeader(bytes)) return std::unexpected(Error("invalid ICO header"));
  const std::size_t count = icoLE16(bytes, 4);
  if (count == 0) return std::unexpected(Error("ICO contains no images"));
  // Dividing the space left, instead of multiplying the count, tells whether the directory fits;
  // the header check keeps the subtraction from wrapping.
  if ((bytes.size() - kICOHeaderSize) / kICOEntrySize < count) {
    return std::unexpected(Error("invalid ICO directory"));
  }
  const std::uint64_t directoryEnd = kICOHeaderSize + kICOEntrySize * count;
  std::vector<icoImageEntry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kICOHeaderSize + kICOEntrySize * i;
    const icoImageEntry entry{
        .width = bytes[at] == 0 ? 256 : bytes[at],
        .height = bytes[at + 1] == 0 ? 256 : bytes[at + 1],
        .colorCount = bytes[at + 2],
        .bitCount = icoLE16(bytes, at + 6),
        .offset = icoLE32(bytes, at + 12),
        .size = icoLE32(bytes, at + 8),
    };
    // In 64 bits, so that an offset and a size that overflow 32 bits together are still caught.
    if (entry.size == 0 || entry.offset < directoryEnd ||
        std::uint64_t{entry.offset} + entry.size > bytes.size()) {
      return std::unexpected(errs::Errorf("ICO image {} is outside the file", i));
    }
    entries.push_back(entry);
  }
  return entries;
}

Result<std::vector<std::uint8_t>> selectICOImage(std::span<const std::uint8_t> bytes, int width,
                                                 int height, int displayDepth) {
  auto entries = parseICODirectory(bytes);
  if (!entries) return std::unexpected(std::move(entries.error()));

  // The parser rejects an empty directory, so there is a first entry.
  const icoImageEntry* best = &entries->front();
  for (const icoImageEntry& candidate : std::span(*entries).subspan(1)) {
    const bool candidateFits = fitsWanted(candidate, width, height);
    const bool bestFits = fitsWanted(*best, width, height);
    // An image that fits beats one that does not, whatever the distance: for 32x32 wanted, 16x16
    // wins over 33x33.
    if (candidateFits != bestFits) {
      if (candidateFits) best = &candidate;
      continue;
    }
    const std::int64_t candidateDistance = sizeDistance(candidate, width, height);
    const std::int64_t bestDistance = sizeDistance(*best, width, height);
    if (candidateDistance < bestDistance ||
        (candidateDistance == bestDistance &&
         betterBitDepth(candidate.effectiveBitDepth(displayDepth),
                        best->effectiveBitDepth(displayDepth), displayDepth))) {
      best = &candidate;
    }
  }
  // The parser has checked that this range lies inside the file.
  const auto data = bytes.subspan(best->offset, best->size);
  return std::vector<std::uint8_t>(data.begin(), data.end());
}

// The size and the display's depth matter only for an ICO; displayBitDepth is not called for a
// PNG.
Result<std::vector<std::uint8_t>> iconResourceData(std::span<const std::uint8_t> bytes, int width,
                                                   int height, int (*displayBitDepth)()) {
  // 8 bytes is the length of a PNG signature.
  if (bytes.size() < 8) return std::unexpected(Error("invalid file format"));
  if (isPNG(bytes)) {
    // The system takes the size of the data as 32 bits.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(Error("icon resource is too large"));
    }
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }
  if (isICOHeader(bytes)) return selectICOImage(bytes, width, height, displayBitDepth());
  return std::unexpected(Error("unsupported file format"));
}

}  // namespace fenro::w32
