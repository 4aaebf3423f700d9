#include "framework/pkg/updater/extract.hpp"

#include <array>
#include <vector>

#include "framework/internal/random/random.hpp"
#include "framework/pkg/updater/archive_output.hpp"
#include "framework/pkg/updater/safe_join.hpp"
#include "framework/pkg/updater/tar.hpp"
#include "framework/pkg/updater/zip.hpp"

namespace fenro::updater {
namespace {

namespace fs = std::filesystem;

bool endsWithIgnoringCase(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  const std::string_view tail = text.substr(text.size() - ending.size());
  return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// A fresh folder ".payload-" and 16 random hexadecimal digits beside the archive.
Result<fs::path> makeScratchFolder(const fs::path& folder) {
  std::array<std::uint8_t, 8> bytes{};
  internal::random::Fill(bytes);
  std::string name = ".payload-";
  for (const std::uint8_t b : bytes) name += fmt::format("{:02x}", b);
  const fs::path scratch = folder / name;
  std::error_code failure;
  if (!fs::create_directory(scratch, failure)) {
    if (!failure) failure = std::make_error_code(std::errc::file_exists);
    return std::unexpected(pathError("mkdir", scratch, failure));
  }
  return scratch;
}

}  // namespace

ArchiveKind detectArchive(std::string_view name) {
  if (endsWithIgnoringCase(name, ".zip")) return ArchiveKind::Zip;
  if (endsWithIgnoringCase(name, ".tar.gz") || endsWithIgnoringCase(name, ".tgz")) {
    return ArchiveKind::TarGz;
  }
  return ArchiveKind::None;
}

Result<fs::path> maybeExtractInto(const fs::path& path, const ExtractLimits& limits) {
  const ArchiveKind kind = detectArchive(pathText(path.filename()));
  if (kind == ArchiveKind::None) return path;
  const fs::path staging = path.parent_path();
  auto scratch = makeScratchFolder(staging);
  if (!scratch)
    return std::unexpected(errs::Wrapf(scratch.error(), "updater: extract scratch dir"));
  const auto removeScratch = [&] {
    std::error_code ignored;
    fs::remove_all(*scratch, ignored);
  };
  auto unpacked = kind == ArchiveKind::Zip ? extractZip(path, *scratch, limits)
                                           : extractTarGz(path, *scratch, limits);
  if (!unpacked) {
    removeScratch();
    return std::unexpected(unpacked.error());
  }
  std::vector<fs::path> top;
  std::error_code listed;
  for (fs::directory_iterator it(*scratch, listed), end; !listed && it != end;
       it.increment(listed)) {
    top.push_back(it->path());
  }
  if (listed) {
    removeScratch();
    return std::unexpected(errs::Wrapf(pathError("readdir", *scratch, listed), "updater: extract"));
  }
  if (top.size() != 1) {
    removeScratch();
    return std::unexpected(errs::Errorf(
        "updater: archive must contain exactly one top-level entry, got {}", top.size()));
  }
  std::error_code removed;
  if (!fs::remove(path, removed) || removed) {
    removeScratch();
    if (!removed) removed = std::make_error_code(std::errc::no_such_file_or_directory);
    return std::unexpected(
        errs::Wrapf(pathError("remove", path, removed), "updater: remove staged archive"));
  }
  const fs::path promoted = staging / top.front().filename();
  std::error_code renamed;
  fs::rename(top.front(), promoted, renamed);
  removeScratch();
  if (renamed) {
    return std::unexpected(
        errs::Wrapf(pathError("rename", top.front(), renamed), "updater: promote extracted entry"));
  }
  return promoted;
}

}  // namespace fenro::updater
