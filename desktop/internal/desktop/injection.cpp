/*
 * Wraps the page bundles in small scripts made with fmt, the server and nonce going in as JSON
 * literals and the bundle text as it is.
 */
#include "desktop/internal/desktop/injection.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "desktop/internal/desktop/bridge.hpp"

namespace koravel::desktop {

std::string bridgeConfigJSON(const bridgeConfig& config) {
  return jsonValue(nlohmann::json{{"origin", config.origin},
                                  {"nonce", config.nonce},
                                  {"role", config.role},
                                  {"notifications", config.notifications},
                                  {"chatVisible", config.chatVisible},
                                  {"alwaysShowScrollbars", config.alwaysShowScrollbars}});
}

std::string documentStartText(std::string_view server, std::string_view nonce,
                              bool scrollbarsAlways, std::string_view script) {
  // Doubled braces in the format stand for single ones. The script is an argument, not part of the
  // format, so its own braces stay untouched; the bool prints as true or false, which is valid
  // script.
  return fmt::format(
      "(()=>{{const __KORAVEL_ORIGIN__={},__KORAVEL_NONCE__={},__KORAVEL_SCROLLBARS_ALWAYS__={};"
      "{}}})()",
      jsonLiteral(server), jsonLiteral(nonce), scrollbarsAlways, script);
}

std::string bridgeInjection(std::string_view server, std::string_view nonce,
                            const bridgeConfig& config, std::string_view bridge) {
  // The configuration is set inside the try, so a throw there is reported too. The report takes
  // its nonce from the parameter, not from window.__koravelConfig, which may not be set by then.
  return fmt::format(
      "if(location.origin==={}){{try{{window.__koravelConfig={};{}}}catch(e){{"
      "window._fenro.invoke(JSON.stringify({{version:1,nonce:{},type:'status',"
      "status:'Desktop bridge failed: '+String(e)}}))}}}}",
      jsonLiteral(server), bridgeConfigJSON(config), bridge, jsonLiteral(nonce));
}

}  // namespace koravel::desktop
