#pragma once

// The updater's states. Its lifecycle:
//   unconfigured -> idle (Init) -> checking -> available | up-to-date | error
//   available (a pending release) -> downloading -> verifying -> installing -> ready | error
// A check may start from any configured state, and an installation from any state once a
// release is pending (the window's "Try Again" starts one from error).

#include <string>

namespace fenro::updater {

using State = std::string;
inline const State StateUnconfigured = "unconfigured";
inline const State StateIdle = "idle";
inline const State StateChecking = "checking";
inline const State StateAvailable = "available";
inline const State StateUpToDate = "up-to-date";
inline const State StateDownloading = "downloading";
inline const State StateVerifying = "verifying";
inline const State StateInstalling = "installing";
inline const State StateReady = "ready";
inline const State StateError = "error";

}  // namespace fenro::updater
