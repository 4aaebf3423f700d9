#pragma once

// Small zip and tar.gz writers for the unpacking's tests, which make their archives (hostile ones
// too) byte by byte, and a scratch folder to unpack them into.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/updater/archive_limits.hpp"

namespace fenro::updater::testing {

namespace fs = std::filesystem;

struct ZipMember {
  std::string name;
  std::string data;
  bool deflate = true;
  std::uint16_t creator = 3;  // Unix: the mode sits in the high half of the external attributes
  std::uint32_t mode = 0100644;
  // What the headers claim, when it is to differ from the data.
  std::optional<std::uint32_t> declaredSize;
  std::optional<std::uint32_t> declaredCrc;
  std::uint16_t flags = 0;
};

struct BuiltZip {
  std::string bytes;
  std::vector<std::size_t> localOffsets;
  std::vector<std::size_t> recordOffsets;
  std::size_t directoryOffset = 0;
  std::size_t endOffset = 0;
};

[[nodiscard]] BuiltZip buildZip(const std::vector<ZipMember>& members);

struct TarMember {
  std::string name;
  std::string data;
  char type = '0';
  unsigned mode = 0644;
  std::string linkName;
  std::string prefix;
  // The size field, when it is to differ from the data's length.
  std::optional<std::uint64_t> sizeField;
};

// Header and padded data of one member; a header's checksum is always right.
[[nodiscard]] std::string tarMember(const TarMember& member);
// The members followed by the end marker (two zero blocks).
[[nodiscard]] std::string buildTar(const std::vector<TarMember>& members);
// One pax record, "LENGTH key=value\n".
[[nodiscard]] std::string paxRecord(std::string_view key, std::string_view value);

[[nodiscard]] std::string gzip(std::string_view bytes);
[[nodiscard]] std::string rawDeflate(std::string_view bytes);

void putLE16(std::string& bytes, std::size_t offset, std::uint16_t value);
void putLE32(std::string& bytes, std::size_t offset, std::uint32_t value);

// A fresh folder, removed with everything in it when the test ends.
class ScratchFolder {
 public:
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void writeFile(const fs::path& path, std::string_view bytes);
[[nodiscard]] std::string readFile(const fs::path& path);
// Every path below `root`, relative with forward slashes, sorted; links are listed, not followed.
[[nodiscard]] std::vector<std::string> listTree(const fs::path& root);
// The names directly in `folder`, sorted.
[[nodiscard]] std::vector<std::string> listTop(const fs::path& folder);

// What unpacking an archive's bytes gave: the reader's result and every path it left behind.
struct Unpacked {
  Result<void> result;
  std::vector<std::string> tree;
};
using archiveReader = Result<void> (*)(const fs::path& archive, const fs::path& destination,
                                       const ExtractLimits& limits);
// Writes `bytes` as the file `archiveName` in a scratch folder and unpacks it with `read` into an
// empty folder beside it.
[[nodiscard]] Unpacked unpackWith(archiveReader read, std::string_view archiveName,
                                  std::string_view bytes, const ExtractLimits& limits = {});

}  // namespace fenro::updater::testing
