// The program's entry point: the platform is chosen, the browser runtime is kept from being
// redirected, and the client starts with the process's command line and environment.

#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "desktop/internal/desktop/client_rooms.hpp"
#include "desktop/internal/desktop/entry.hpp"
#include "desktop/internal/desktop/environment.hpp"
#include "framework/internal/webview2/webviewloader/environment.hpp"
#include "framework/pkg/application/core/windows_platform_windows.hpp"
#include "framework/pkg/logging/plain_log.hpp"
#include "framework/pkg/w32/process_windows.hpp"

int main() {
  using namespace fenro;
  // A diagnostic switch: what starting the program costs (its image, the DLLs it imports, its
  // static initialisation) is measured against a bare program by ending here, with status 0.
  if (std::getenv("KORAVEL_EXIT_AT_ENTRY") != nullptr) return 0;
  // Before anything else: no variable the process was given may redirect the browser runtime.
  internal::webview2::webviewloader::preventEnvAndRegistryOverrides();
  // The one place the program picks its platform: every application it makes runs on it.
  application::installWindowsPlatform();
  // The wide command line: the C runtime's own arguments would pass through the code page.
  Result<std::vector<std::string>> args = w32::CommandLineArguments();
  if (!args) {
    logging::Print("Read the command line: " + args.error().Text());
    return 1;
  }
  const std::span<const std::string> options = args->empty()
                                                   ? std::span<const std::string>()
                                                   : std::span<const std::string>(*args).subspan(1);
  // The rooms outlive clientMain: by its return the framework has shut down (the toast worker
  // stopped) and the command loop has ended, and only then may the toasts' room wait for its tasks.
  koravel::desktop::clientRooms rooms;
  return koravel::desktop::clientMain(options, koravel::desktop::systemEnvironment(), rooms);
}
