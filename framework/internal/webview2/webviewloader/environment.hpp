#pragma once

// Creating the runtime's root object, the environment, from the client DLL found by the search:
// the DLL is loaded by its absolute path and its internal creation export is called with an
// options object and a completion object that the program serves. The environment arrives later
// through the completion object, on the creating thread while it pumps messages.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/internal/webview2/pkg/edge/com_interfaces.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::webview2::webviewloader {

struct environmentOptions {
  std::string browserExecutableFolder;  // empty: search the installed runtimes
  std::string userDataFolder;
  bool preferCanary = false;
  std::string additionalBrowserArguments;
  std::string language;
  std::string targetCompatibleBrowserVersion;  // empty: the minimum runtime version is asked for
  bool allowSingleSignOnUsingOSPrimaryAccount = false;
  bool exclusiveUserDataFolderAccess = false;
};

using option = std::function<void(environmentOptions&)>;
[[nodiscard]] option WithBrowserExecutableFolder(std::string folder);
[[nodiscard]] option WithUserDataFolder(std::string folder);
[[nodiscard]] option WithAdditionalBrowserArguments(std::string arguments);

#ifdef _WIN32
// The caller's side of the completion. The environment is the runtime's pointer or null, valid
// only during the call; a handler that keeps it adds its own reference.
class ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
 public:
  virtual ~ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler() = default;
  virtual HRESULT EnvironmentCompleted(HRESULT errorCode,
                                       edge::com::ICoreWebView2Environment* environment) = 0;
};

// Returns at once; a runtime that is not found, does not load or does not start is an error here,
// anything later reaches the handler.
[[nodiscard]] Result<> CreateCoreWebView2EnvironmentWithOptions(
    std::shared_ptr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler,
    const std::vector<option>& options);

[[nodiscard]] Result<> createWebViewEnvironmentWithClientDll(
    const std::string& clientDll, bool fromFixedFolder, const std::string& userDataFolder,
    const environmentOptions& options,
    std::shared_ptr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler);

// Empties the WEBVIEW2_* variables that could redirect the runtime and pins its channel
// preference; failures are ignored. The program calls it first thing at start-up, so that nothing
// it starts sees the variables it was given; each environment creation calls it again.
void preventEnvAndRegistryOverrides();
#endif

}  // namespace fenro::internal::webview2::webviewloader
