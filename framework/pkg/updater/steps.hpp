#pragma once

// The steps of an installation and of the restart into the update helper, which DownloadAndInstall
// and Restart run in order. The updater owns the states, the events, the staged path and the
// clean-up between steps; each step does only its own work, and the download reports itself. A step
// that is not set fails its stage with an error that says so.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/updater/host.hpp"
#include "framework/pkg/updater/provider.hpp"
#include "framework/pkg/updater/types.hpp"

namespace fenro::updater {

// What a download leaves: the artifact as written, the fresh staging folder that holds it, and
// the digest computed while writing (empty when the release carries no verification).
struct DownloadedArtifact {
  std::filesystem::path Path;
  std::filesystem::path StagingDir;
  std::vector<std::uint8_t> Digest;
};

struct InstallSteps {
  // `download`: streams the artifact through the provider into a fresh staging folder while
  // hashing it, emits "download-started", the progress events (at most every 100 ms, and once at
  // the end) and "download-complete" itself, and removes its staging folder when it fails.
  std::function<Result<DownloadedArtifact>(const conc::Context& ctx, Provider& provider,
                                           const Release& release)>
      Download;
  // `runVerification`: the computed digest against the release's verification and the
  // configured public key (empty when none).
  std::function<Result<void>(std::span<const std::uint8_t> digest,
                             const std::optional<Verification>& verification,
                             std::span<const std::uint8_t> publicKey)>
      Verify;
  // `finaliseDownload`, then `maybeExtractInto`: names the artifact after the release's file
  // name, unpacks it when it is an archive, and gives the path to stage.
  std::function<Result<std::filesystem::path>(const std::filesystem::path& artifact,
                                              const Artifact& described)>
      Install;
  // The parent's half of `Restart`: starts the update helper for the staged path, waits up to
  // `readyTimeout` for its readiness, and then quits the application.
  std::function<Result<void>(const conc::Context& ctx, const std::filesystem::path& staged,
                             conc::Duration readyTimeout)>
      Restart;
};

// The steps of this system: the streamed download beside the running executable, the digest and
// signature checks, the final name and the unpacking of an archive, and the update helper. They
// report to and quit through `host`, which must outlive them.
[[nodiscard]] InstallSteps PlatformSteps(Host& host);

}  // namespace fenro::updater
