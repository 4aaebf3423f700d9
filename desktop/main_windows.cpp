// The program's entry point. For now it starts, reports the platform it runs on and ends; the
// client is built up behind it.

#include <cstdio>
#include <memory>
#include <vector>

#include "framework/internal/operatingsystem/operatingsystem.hpp"
#include "framework/internal/webview2/webviewloader/environment.hpp"
#include "framework/pkg/application/windows_platform_windows.hpp"
#include "framework/pkg/logging/logging.hpp"
#include "koravel/version.hpp"

int main() {
  using namespace fenro;
  // Before anything else: no variable the process was given may redirect the browser runtime.
  internal::webview2::webviewloader::preventEnvAndRegistryOverrides();
  // The one place the program picks its platform: every application it makes runs on it.
  application::installWindowsPlatform();
  logging::Logger logger(
      std::make_shared<logging::JSONHandler>(std::make_shared<logging::FileSink>(stdout)));
  logger.Info("Process started",
              {{"product", koravel::kProductName}, {"version", koravel::kProductVersion}});

  auto [os, err] = internal::operatingsystem::platformInfo();
  std::vector<logging::Attr> facts;
  for (auto& [key, value] : os.AsLogSlice()) facts.push_back({key, value});
  if (err) facts.push_back({"error", *err});
  logger.Log(logging::Level::Info, "Platform", facts);
  return err ? 1 : 0;
}
