/*
 * Streams a release's artifact from its provider into a new folder beside the executable and
 * reports progress on the way. Bytes pass from the provider through countingWriter to
 * artifactSink, which writes the file first and then hashes what the file took. download leaves
 * the artifact under a temporary name, and finaliseDownload renames it as a separate step, so the
 * caller can check the digest in between.
 */
#include "framework/pkg/updater/download.hpp"

#include <fmt/format.h>

#include <array>
#include <system_error>

#include "framework/internal/random/random.hpp"
#include "framework/internal/scope/scope_exit.hpp"
#include "framework/pkg/updater/verify.hpp"

namespace fenro::updater {
namespace {

namespace fs = std::filesystem;

// The comparison in tick is strict, so one nanosecond under 100 ms lets a report exactly 100 ms
// after the last event through.
constexpr auto kProgressInterval = std::chrono::nanoseconds(99'999'999);
// Random names collide only with leftovers; this many tries means the folder is unusable.
constexpr int kStagingAttempts = 16;

Error errorOf(const std::error_code& code) {
  return Error(code.message());
}

std::string randomSuffix() {
  std::array<std::uint8_t, 8> bytes{};
  internal::random::Fill(bytes);
  std::string out;
  for (std::uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

Result<fs::path> makeStagingDir(const fs::path& folder) {
  for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
    const fs::path candidate = folder / (std::string(kStagingPrefix) + randomSuffix());
    std::error_code code;
    // A false result without an error code means the name already exists, so the next attempt
    // draws another; a real error ends the search.
    if (fs::create_directory(candidate, code)) return candidate;
    if (code) return std::unexpected(errorOf(code));
  }
  return std::unexpected(Error("no unused name"));
}

// The artifact file as the sink's writer.
class fileWriter final : public Writer {
 public:
  explicit fileWriter(artifactFile& file) : file_(file) {}
  Result<std::size_t> Write(std::span<const std::uint8_t> bytes) override {
    return file_.write(bytes);
  }

 private:
  artifactFile& file_;
};

void emitRelease(Host& host, const char* event, const Release& release) {
  host.Emit(event, {nlohmann::json(release)});
}

}  // namespace

progressTracker::progressTracker(Host& host, std::string provider, progressClock now)
    : host_(host), provider_(std::move(provider)), now_(std::move(now)) {
  start_ = lastEmit_ = now_();
}

void progressTracker::tick(std::int64_t written, std::int64_t total) {
  // addWritten has usually counted these bytes already, so taking the larger value avoids counting
  // them twice.
  written_ = std::max(written_, written);
  if (total > 0) total_ = total;
  if (now_() - lastEmit_ > kProgressInterval) emitNow();
}

void progressTracker::emitNow() {
  const auto now = now_();
  lastEmit_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // The rate is the average since the tracker was made, in bytes per second, and 0 while no time
  // has passed.
  const Progress progress{written_, total_,
                          seconds > 0 ? static_cast<double>(written_) / seconds : 0, provider_};
  host_.Emit("fenro:updater:download-progress", {nlohmann::json(progress)});
}

Result<std::size_t> countingWriter::Write(std::span<const std::uint8_t> bytes) {
  Result<std::size_t> n = w_.Write(bytes);
  if (n && *n > 0) onWrite_(*n);
  return n;
}

Result<std::size_t> artifactSink::Write(std::span<const std::uint8_t> bytes) {
  // Once a write has failed the file may have a gap, so later bytes are refused with the same
  // error.
  if (failure_) return std::unexpected(*failure_);
  Result<std::size_t> n = file_.Write(bytes);
  if (!n) {
    failure_ = n.error();
    return n;
  }
  // Only the bytes the file accepted are hashed, which keeps the digest in step with the file
  // after a short write.
  if (digest_ != nullptr) digest_->Write(bytes.first(*n));
  return n;
}

Result<downloaded> download(const conc::Context& ctx, Provider& provider, const Release& release,
                            Host& host, const resolveTargetFunc& resolveTarget,
                            const progressClock& now) {
  emitRelease(host, "fenro:updater:download-started", release);
  Result<fs::path> self = resolveTarget();
  if (!self) return std::unexpected(errs::Wrapf(self.error(), "updater: resolve self"));
  Result<fs::path> staging = makeStagingDir(self->parent_path());
  if (!staging) return std::unexpected(errs::Wrapf(staging.error(), "updater: staging dir"));
  // Declared before the file, so on an early return the file is destroyed, and its descriptor
  // closed, before the folder is removed; Windows would otherwise refuse to delete the open file.
  internal::scope::Exit removeStaging([&] {
    std::error_code ignored;
    fs::remove_all(*staging, ignored);
  });

  const fs::path artifactPath = *staging / kArtifactName;
  Result<artifactFile> file = artifactFile::create(artifactPath);
  if (!file) return std::unexpected(errs::Wrapf(file.error(), "updater: create temp"));

  // An algorithm that is not known fails here, before the provider is asked for anything.
  Result<std::optional<internal::signatures::Digest>> digest =
      digestForRelease(release.Verification);
  if (!digest) return std::unexpected(digest.error());

  fileWriter toFile(*file);
  artifactSink sink(toFile, *digest ? &**digest : nullptr);
  progressTracker tracker(host, provider.Name(), now);
  countingWriter counter(sink,
                         [&](std::size_t n) { tracker.addWritten(static_cast<std::int64_t>(n)); });
  const ProgressFunc tick = [&](std::int64_t written, std::int64_t total) {
    tracker.tick(written, total);
  };
  if (Result<> got = provider.Download(ctx, release, counter, tick); !got) {
    return std::unexpected(got.error());
  }
  // A provider may return success although a write failed, so the sink is asked as well.
  if (sink.failure()) return std::unexpected(errs::Wrapf(*sink.failure(), "updater: write"));

  if (Result<> synced = file->sync(); !synced) {
    return std::unexpected(errs::Wrapf(synced.error(), "updater: fsync"));
  }
  if (Result<> closed = file->close(); !closed) {
    return std::unexpected(errs::Wrapf(closed.error(), "updater: close"));
  }

  // The last progress event goes out whatever the interval, once the file is synced and closed.
  tracker.flush();
  emitRelease(host, "fenro:updater:download-complete", release);
  // From here the staging folder belongs to the caller.
  removeStaging.Dismiss();
  downloaded out{artifactPath, *staging, std::nullopt};
  if (*digest) out.digest = (*digest)->Sum();
  return out;
}

Result<fs::path> finaliseDownload(const fs::path& artifact, std::string_view filename) {
  // Both separators count, as they do where the artifact is installed.
  std::string_view name = filename;
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
  // "releases/2.0/app.zip" becomes "app.zip", so a name cannot lead out of the staging folder.
  if (const std::size_t cut = name.find_last_of("/\\"); cut != std::string_view::npos) {
    name.remove_prefix(cut + 1);
  }
  if (name.empty() || name == "." || name == ".." || name.find(':') != std::string_view::npos) {
    name = kFallbackArtifactName;
  }
  // Building the path from a u8string makes it read the name as UTF-8; a plain char string would
  // be read in the system's code page on Windows.
  const fs::path target =
      artifact.parent_path() / fs::path(std::u8string(name.begin(), name.end()));
  std::error_code code;
  fs::rename(artifact, target, code);
  if (code) return std::unexpected(errs::Wrapf(errorOf(code), "updater: finalise"));
  return target;
}

}  // namespace fenro::updater
