// Writes larger than one system call takes, against a file double that takes at most 1 GiB a
// call. The buffer is address space reserved without memory behind it, which the double never
// reads.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "framework/pkg/updater/full_write.hpp"

namespace fenro::updater {
namespace {

constexpr std::size_t GiB = std::size_t{1} << 30;

struct reservedBytes {
  explicit reservedBytes(std::size_t size)
      : size(size),
        data(::mmap(nullptr, std::max<std::size_t>(size, 1), PROT_NONE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
  ~reservedBytes() {
    if (data != MAP_FAILED) ::munmap(data, std::max<std::size_t>(size, 1));
  }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const {
    return {static_cast<const std::uint8_t*>(data), size};
  }
  std::size_t size;
  void* data;
};

TEST(WriteFully, TakesEveryByteHoweverManyCallsItNeedsAndRefusesAStall) {
  struct Case {
    const char* name;
    std::size_t size;
    std::size_t perCall;      // what the file takes of one call at most
    std::size_t stallsAfter;  // calls before it takes nothing (0: never)
    bool failsAtSecondCall;
    std::vector<std::size_t> offered;  // the sizes the calls were given
    std::string failure;               // empty: all written
  };
  const std::size_t big = 2 * GiB + GiB / 2 + 7;
  const Case cases[] = {
      {"over 2 GiB at 1 GiB a call", big, GiB, 0, false, {big, big - GiB, big - 2 * GiB}, ""},
      {"all in one call", 100, GiB, 0, false, {100}, ""},
      {"a byte a call", 3, 1, 0, false, {3, 2, 1}, ""},
      {"nothing to write", 0, GiB, 0, false, {}, ""},
      {"no progress at once", big, GiB, 1, false, {big}, "write made no progress"},
      {"no progress after a part", big, GiB, 2, false, {big, big - GiB}, "write made no progress"},
      {"a failing call", big, GiB, 0, true, {big, big - GiB}, "disk full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const reservedBytes buffer(c.size);
    ASSERT_NE(buffer.data, MAP_FAILED);
    std::vector<std::size_t> offered;
    std::size_t taken = 0;
    Result<void> written = writeFully(buffer.bytes(), [&](std::span<const std::uint8_t> part) {
      offered.push_back(part.size());
      EXPECT_EQ(part.data(), buffer.bytes().data() + taken) << "bytes skipped or repeated";
      if (c.failsAtSecondCall && offered.size() == 2) {
        return Result<std::size_t>(std::unexpected(Error("disk full")));
      }
      if (offered.size() == c.stallsAfter) return Result<std::size_t>(0);
      const std::size_t n = std::min(part.size(), c.perCall);
      taken += n;
      return Result<std::size_t>(n);
    });
    EXPECT_EQ(offered, c.offered);
    if (c.failure.empty()) {
      ASSERT_TRUE(written) << written.error().Text();
      EXPECT_EQ(taken, c.size);
    } else {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().Text(), c.failure);
    }
  }
}

}  // namespace
}  // namespace fenro::updater
