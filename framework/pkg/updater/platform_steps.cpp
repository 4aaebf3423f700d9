/*
 * Builds the install steps out of the updater's free functions, so a run goes from download
 * through verification and install to restart. The download and restart lambdas capture the host
 * by reference, so the host must outlive the returned steps. Paths pass between these steps as
 * filesystem paths and turn into UTF-8 text only where a helper takes or gives text.
 */
#include <string>

#include "framework/pkg/updater/download.hpp"
#include "framework/pkg/updater/extract.hpp"
#include "framework/pkg/updater/restart.hpp"
#include "framework/pkg/updater/steps.hpp"
#include "framework/pkg/updater/verify.hpp"

namespace fenro::updater {
namespace {

namespace fs = std::filesystem;

// The helper's paths are UTF-8 text.
fs::path pathOfText(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string textOfPath(const fs::path& path) {
  // On Windows string() would convert to the narrow code page and could lose characters, so the
  // text goes through u8string().
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

}  // namespace

InstallSteps PlatformSteps(Host& host) {
  InstallSteps steps;
  steps.Download = [&host](const conc::Context& ctx, Provider& provider,
                           const Release& release) -> Result<DownloadedArtifact> {
    const resolveTargetFunc self = []() -> Result<fs::path> {
      Result<std::string> target = resolveTarget();
      if (!target) return std::unexpected(target.error());
      return pathOfText(*target);
    };
    Result<downloaded> got = download(ctx, provider, release, host, self);
    if (!got) return std::unexpected(got.error());
    // A download without a digest hands on an empty vector, so later steps see "none" and "empty"
    // alike.
    return DownloadedArtifact{got->artifact, got->stagingDir,
                              got->digest.value_or(std::vector<std::uint8_t>{})};
  };
  steps.Verify = runVerification;
  steps.Install = [](const fs::path& artifact, const Artifact& described) -> Result<fs::path> {
    // Naming comes first because the extraction works on the path it returns; a failed naming ends
    // the step before anything is extracted.
    Result<fs::path> named = finaliseDownload(artifact, described.Filename);
    if (!named) return named;
    return maybeExtractInto(*named);
  };
  steps.Restart = [&host](const conc::Context&, const fs::path& staged,
                          conc::Duration readyTimeout) -> Result<void> {
    return restartThroughHelper(textOfPath(staged), readyTimeout, host);
  };
  return steps;
}

}  // namespace fenro::updater
