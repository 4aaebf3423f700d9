#include "framework/internal/capabilities/capabilities.hpp"

#include <nlohmann/json.hpp>

#include "framework/internal/webview2/webviewloader/version.hpp"

namespace fenro::internal::capabilities {

Capabilities NewCapabilities(std::string_view webview2Version) {
  Capabilities c;
  // Native drag and drop arrived in runtime 113.
  const auto order = webview2::webviewloader::CompareBrowserVersions(webview2Version, "113.0.0.0");
  c.HasNativeDrag = order && *order >= 0;
  return c;
}

std::string Capabilities::AsBytes() const {
  // Ordered, so the members appear in the record's order.
  nlohmann::ordered_json j;
  j["HasNativeDrag"] = HasNativeDrag;
  j["GTKVersion"] = GTKVersion;
  j["WebKitVersion"] = WebKitVersion;
  try {
    return j.dump();
  } catch (const nlohmann::json::exception&) {
    // Text that is not UTF-8 cannot be written.
    return "{}";
  }
}

}  // namespace fenro::internal::capabilities
