#pragma once

// The application's options for Windows: its window class and what its windows' webviews start
// with. The application's options carry them; the platform application and the windows read them.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fenro::application {

struct WindowsOptions {
  std::string WndClass;
  // Sees every message of the class first; handled=true returns its result at once.
  std::function<std::pair<std::intptr_t, bool>(void* hwnd, std::uint32_t msg, std::uintptr_t wParam,
                                               std::intptr_t lParam)>
      WndProcInterceptor;
  bool DisableQuitOnLastWindowClosed = false;
  std::string WebviewUserDataPath;
  std::string WebviewBrowserPath;
  std::vector<std::string> EnabledFeatures;
  std::vector<std::string> DisabledFeatures;
  std::vector<std::string> AdditionalBrowserArgs;
  bool UseVisualHosting = false;
};

}  // namespace fenro::application
