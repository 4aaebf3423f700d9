#pragma once

// Test support for the stand-in runtime: installing it the way a real runtime is installed (a
// folder named by its version, the updater's key per channel) and reaching its control table.
// Tests that use updaterKeys change machine-wide state and run under the webview2_registry lock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "framework/internal/webview2/pkg/edge/bindings.hpp"
#include "framework/internal/webview2/webviewloader/environment.hpp"
#include "harness/webview2/control.hpp"

namespace harness::webview2 {

// The built stand-in DLLs (current and old version) and their versions.
[[nodiscard]] std::filesystem::path standInDll();
[[nodiscard]] std::filesystem::path oldStandInDll();
[[nodiscard]] std::string standInVersion();
[[nodiscard]] std::string oldStandInVersion();

// A path as UTF-8, as the loader's options and the stand-in's recordings write it.
[[nodiscard]] std::string utf8Of(const std::filesystem::path& path);

// Copies `dll` to runtimeFolder\EBWebView\x64\EmbeddedBrowserWebView.dll.
void installClientDll(const std::filesystem::path& runtimeFolder, const std::filesystem::path& dll);

// The control table of the client DLL at `dll`; the DLL stays loaded for the process.
[[nodiscard]] const standInControl* controlOf(const std::filesystem::path& dll);

// A text the stand-in recorded for creation `index`, absent when it has none.
[[nodiscard]] std::optional<std::wstring> recordedText(const standInControl& control,
                                                       std::int32_t index, creationText field);

// Delivers the calling thread's messages until `done` holds or `limit` has passed; false when the
// limit came first. The runtime's completions and events arrive this way.
[[nodiscard]] bool pumpUntil(const std::function<bool()>& done,
                             std::chrono::milliseconds limit = std::chrono::seconds(5));

// The program's side of an environment creation: what its completion brought, the environment
// with a reference of its own. Pump until `done`.
struct environmentWaiter final : fenro::internal::webview2::webviewloader::
                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
  HRESULT EnvironmentCompleted(
      HRESULT errorCode,
      fenro::internal::webview2::edge::com::ICoreWebView2Environment* created) override;

  bool done = false;
  HRESULT code = E_FAIL;
  fenro::w32::ComPtr<fenro::internal::webview2::edge::ICoreWebView2Environment> environment;
};

// A text of the control table, read through one of its (buffer, capacity) calls, which answers the
// text's length for an empty buffer and -1 when there is none ("<none>").
template <class Read>
[[nodiscard]] std::wstring readText(Read read) {
  const std::int32_t length = read(nullptr, 0);
  if (length < 0) return L"<none>";
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  read(text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// The DevTools address of the headless browser the harness started for this run (the ctest fixture
// `browser`, scripts/browser); absent when none runs.
[[nodiscard]] std::optional<std::wstring> browserEndpoint();

// While it lives, environments created in this process are served by the browser at `endpoint`
// (the stand-in reads HARNESS_WEBVIEW2_BROWSER at each creation); the recording backend after.
class browserChosen {
 public:
  explicit browserChosen(const std::wstring& endpoint);
  browserChosen(const browserChosen&) = delete;
  browserChosen& operator=(const browserChosen&) = delete;
  ~browserChosen();
};

// A new empty folder under the temporary folder, removed with its contents at the end.
class scratchFolder {
 public:
  scratchFolder();
  scratchFolder(const scratchFolder&) = delete;
  scratchFolder& operator=(const scratchFolder&) = delete;
  ~scratchFolder();
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

enum class registryRoot { machine, user };

// The updater keys of every channel under both roots (32-bit view): saved and emptied at
// construction, restored at destruction.
class updaterKeys {
 public:
  updaterKeys();
  updaterKeys(const updaterKeys&) = delete;
  updaterKeys& operator=(const updaterKeys&) = delete;
  ~updaterKeys();

  // Sets the channel's "EBWebView" text (channel 0 stable ... 3 canary).
  void setFolder(registryRoot root, int channel, const std::wstring& folder,
                 bool expandable = false);
  // Sets it as a number instead of a text.
  void setNumber(registryRoot root, int channel, std::uint32_t value);
  // Removes every channel key under both roots.
  void clear();

 private:
  struct saved;
  saved* saved_;
};

// The stand-in installed as the machine's stable runtime under Program Files, as a real runtime
// would be; restored at the end.
class installedStandIn {
 public:
  installedStandIn();
  [[nodiscard]] const std::filesystem::path& runtimeFolder() const { return folder_; }
  [[nodiscard]] std::filesystem::path clientDll() const;
  updaterKeys& keys() { return keys_; }

 private:
  updaterKeys keys_;
  std::filesystem::path folder_;
};

}  // namespace harness::webview2
