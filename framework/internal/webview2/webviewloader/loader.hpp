#pragma once

// Finding the runtime's client DLL without the vendor's loader library: in a fixed browser folder
// the application names, or among the runtimes the updater records in the registry per channel.

#include <array>
#include <atomic>
#include <string>
#include <string_view>

#include "framework/internal/webview2/webviewloader/version.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::webview2::webviewloader {

// True while the built-in discovery and environment creation are in use; reported by the
// application's platform information.
extern std::atomic<bool> UsingBuiltInLoader;

struct releaseChannel {
  std::string_view name;  // empty for stable
  std::string_view guid;  // names the channel's updater key
};

// Search order; reversed when canary is preferred.
inline constexpr std::array<releaseChannel, 4> releaseChannels{{
    {"", "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
    {"beta", "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"},
    {"dev", "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"},
    {"canary", "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"},
}};

inline constexpr std::string_view updaterKeyPrefix =
    "Software\\Microsoft\\EdgeUpdate\\ClientState\\";
inline constexpr std::string_view clientDllName = "EmbeddedBrowserWebView.dll";

// errRuntimeNotFound for a "does not exist" system error (file, path or network path not found)
// anywhere in the chain; any other error unchanged.
[[nodiscard]] Error mapFindErr(Error err);

struct installedRuntime {
  std::string clientDll;
  version found;  // channel set to the channel it was found under
};

#ifdef _WIN32
// The client DLL of a fixed browser folder; a relative folder is taken from the executable's
// folder. The folder's version is never checked.
[[nodiscard]] Result<std::string> findEmbeddedClientDll(std::string_view browserFolder);

// The first usable installed runtime, channels in order (reversed with preferCanary), the machine
// before the user for each channel.
[[nodiscard]] Result<installedRuntime> findInstalledClientDll(bool preferCanary);

// The ProductVersion text of a client DLL's version resource.
[[nodiscard]] Result<std::string> findEmbeddedBrowserVersion(std::string_view clientDll);
// Frees the fixed global copy the version query reads from. A free the system refuses is a
// programming error: it panics with "globalFree failed".
void freeGlobalCopy(void* copy);

// The version environment creation would use with the same folder; empty without an error when
// no runtime is found.
[[nodiscard]] Result<std::string> GetAvailableCoreWebView2BrowserVersionString(
    std::string_view browserFolder);
#endif

}  // namespace fenro::internal::webview2::webviewloader
