#pragma once

// The scripts the client gives the service's pages in its main and chat windows: the document-start
// text that every document of a window runs first, and the bridge injection that installs the
// bridge script with its configuration once a page is ready. The two scripts themselves are page
// bundles handed in by start-up (`pageScripts`); every value the client adds around them is a JSON
// literal, so no server address, nonce or setting can end the literal it stands in.
//
//   options.JS = documentStartText(cfg.Server, nonce, cfg.AlwaysShowScrollbars,
//   scripts.documentStart); window->ExecJS(bridgeInjection(cfg.Server, nonce, config,
//   scripts.bridge));

#include <string>
#include <string_view>

namespace koravel::desktop {

// The page bundles of the client windows, compiled into the program.
struct pageScripts {
  // Runs at the creation of every document, with the three constants of documentStartText in
  // scope.
  std::string documentStart;
  // Runs once a page is ready, with `window.__koravelConfig` set just before it.
  std::string bridge;
};

// What the bridge script is told about its window (`window.__koravelConfig`).
struct bridgeConfig {
  std::string origin;
  std::string nonce;
  std::string role;  // "main" or "chat"
  bool notifications = false;
  bool chatVisible = false;
  bool alwaysShowScrollbars = false;
};

// `config` as the JSON object the page reads.
[[nodiscard]] std::string bridgeConfigJSON(const bridgeConfig& config);

// The document-start script wrapped in one function with `__KORAVEL_ORIGIN__`, `__KORAVEL_NONCE__`
// and `__KORAVEL_SCROLLBARS_ALWAYS__` in scope, none of them visible to other scripts.
[[nodiscard]] std::string documentStartText(std::string_view server, std::string_view nonce,
                                            bool scrollbarsAlways, std::string_view script);

// The bridge script behind the server-origin guard, with its configuration set first; a failure
// while it installs is posted as a "status" packet "Desktop bridge failed: <error>".
[[nodiscard]] std::string bridgeInjection(std::string_view server, std::string_view nonce,
                                          const bridgeConfig& config, std::string_view bridge);

}  // namespace koravel::desktop
