#pragma once

// The download step: the pending release's artifact streamed through its provider into a fresh
// staging folder beside the running executable, hashed as it is written, with progress events at
// most every 100 ms; and the artifact's final name once it is checked.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/internal/signatures/signatures.hpp"
#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/updater/artifact_file.hpp"
#include "framework/pkg/updater/host.hpp"
#include "framework/pkg/updater/provider.hpp"
#include "framework/pkg/updater/types.hpp"

namespace fenro::updater {

using progressClock = std::function<std::chrono::steady_clock::time_point()>;

// Turns the provider's reports into "fenro:updater:download-progress" events, at most one per
// 100 ms, and one more at the end.
class progressTracker {
 public:
  progressTracker(Host& host, std::string provider, progressClock now);

  // The provider's report: the bytes written so far never go back, and an unknown total keeps
  // the last known one.
  void tick(std::int64_t written, std::int64_t total);
  void emitNow();
  void flush() { emitNow(); }
  // Bytes the writer passed on.
  void addWritten(std::int64_t count) { written_ += count; }

 private:
  Host& host_;
  std::string provider_;
  progressClock now_;
  std::int64_t written_ = 0;
  std::int64_t total_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastEmit_;
};

// Passes bytes on and tells `onWrite` how many went through.
class countingWriter final : public Writer {
 public:
  countingWriter(Writer& w, std::function<void(std::size_t)> onWrite)
      : w_(w), onWrite_(std::move(onWrite)) {}
  [[nodiscard]] Result<std::size_t> Write(std::span<const std::uint8_t> bytes) override;

 private:
  Writer& w_;
  std::function<void(std::size_t)> onWrite_;
};

// The artifact's bytes into its file and, when there is one, its digest. The first failure of
// the file stays: a provider that drops it still gets no half-written artifact staged.
class artifactSink final : public Writer {
 public:
  artifactSink(Writer& file, internal::signatures::Digest* digest) : file_(file), digest_(digest) {}
  [[nodiscard]] Result<std::size_t> Write(std::span<const std::uint8_t> bytes) override;
  [[nodiscard]] const std::optional<Error>& failure() const { return failure_; }

 private:
  Writer& file_;
  internal::signatures::Digest* digest_;
  std::optional<Error> failure_;
};

// The staging folder's name pattern, its random part after the prefix.
inline constexpr std::string_view kStagingPrefix = "fenro-update-";
inline constexpr std::string_view kArtifactName = ".artifact";
inline constexpr std::string_view kFallbackArtifactName = "fenro-update.bin";

struct downloaded {
  std::filesystem::path artifact;
  std::filesystem::path stagingDir;
  // The artifact's digest when its release asked for a check.
  std::optional<std::vector<std::uint8_t>> digest;
};

// Where the running executable lives.
using resolveTargetFunc = std::function<Result<std::filesystem::path>()>;

// Downloads the release's artifact (the caller has entered "downloading"): emits
// "download-started", the progress events and "download-complete". Every failure removes the
// staging folder; the provider's own error comes back unchanged.
[[nodiscard]] Result<downloaded> download(
    const conc::Context& ctx, Provider& provider, const Release& release, Host& host,
    const resolveTargetFunc& resolveTarget,
    const progressClock& now = [] { return std::chrono::steady_clock::now(); });

// Moves the artifact to its release's file name (its last element) in the same folder;
// "fenro-update.bin" when that name is empty, a dot name, or one Windows would read as a drive
// or a stream.
[[nodiscard]] Result<std::filesystem::path> finaliseDownload(const std::filesystem::path& artifact,
                                                             std::string_view filename);

}  // namespace fenro::updater
