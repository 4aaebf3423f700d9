#include "framework/pkg/updater/config.hpp"

#include "framework/pkg/updater/signature.hpp"

namespace fenro::updater {

Result<Config> validateConfig(Config config) {
  if (config.CurrentVersion.empty()) {
    return std::unexpected(Error("updater: Config.CurrentVersion is required"));
  }
  if (config.HelperReadyTimeout < conc::Duration::zero()) {
    return std::unexpected(Error("updater: HelperReadyTimeout must not be negative"));
  }
  if (config.Providers.empty()) {
    return std::unexpected(Error("updater: Config.Providers must contain at least one Provider"));
  }
  for (std::size_t i = 0; i < config.Providers.size(); ++i) {
    if (config.Providers[i] == nullptr) {
      return std::unexpected(
          errs::Errorf("updater: Config.Providers contains a nil entry at index {}", i));
    }
  }
  // A key that would accept forged signatures, or end the process inside the signature library,
  // is refused before any release is checked with it.
  if (Result<> key = checkPublicKey(config.PublicKey); !key) return std::unexpected(key.error());
  if (config.Platform.empty()) config.Platform = "windows";
  if (config.Arch.empty()) config.Arch = "amd64";
  return config;
}

}  // namespace fenro::updater
