#include "framework/internal/runtime/runtime.hpp"

#include <fmt/format.h>

namespace fenro::internal::runtime {
namespace {

const std::string& environmentStatement() {
  static const std::string statement = [] {
    nlohmann::ordered_json env;
    env["OS"] = "windows";
    env["Arch"] = "amd64";
    env["Debug"] = false;
    return "window._fenro.environment=" + env.dump() + ";";
  }();
  return statement;
}

}  // namespace

std::string Core(const std::map<std::string, nlohmann::json>& flags) {
  std::string script =
      "window._fenro=window._fenro||{};window._fenro.flags=window._fenro.flags||{};"
      "window.fenro=window.fenro||{};";
  if (!flags.empty()) {
    try {
      // Keys in sorted order, as the map holds them.
      nlohmann::json object(nlohmann::json::value_t::object);
      for (const auto& [name, value] : flags) object[name] = value;
      script += fmt::format("window._fenro.flags={};", object.dump());
    } catch (const nlohmann::json::exception&) {  // NOLINT(bugprone-empty-catch)
      // Text that is not UTF-8 cannot be written; the page keeps its default flags.
    }
  }
  script += "window._fenro.invoke=window.chrome.webview.postMessage;";
  script += environmentStatement();
  script +=
      "Promise.resolve().then(function(){window.dispatchEvent(new "
      "Event(\"fenro:runtime-config-ready\"));});";
  return script;
}

}  // namespace fenro::internal::runtime
