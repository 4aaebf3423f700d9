// The System object (8): the system's dark mode, the environment, the browser engine's
// capabilities and the flags pages are given.

#include "framework/pkg/application/page_bridge/runtime_objects.hpp"

namespace fenro::application {

namespace {

nlohmann::json environmentJSON(const EnvironmentInfo& info) {
  // The braces become a JSON object because each inner list is a pair starting with a text; one
  // entry of another shape would turn the whole value into an array. The nested OSInfo follows the
  // same rule.
  return {
      {"OS", info.OS},
      {"Arch", info.Arch},
      {"Debug", info.Debug},
      {"OSInfo",
       {{"ID", info.OSInfo.ID},
        {"Name", info.OSInfo.Name},
        {"Version", info.OSInfo.Version},
        {"Branding", info.OSInfo.Branding}}},
      {"PlatformInfo", info.PlatformInfo},
  };
}

nlohmann::json capabilitiesJSON(const internal::capabilities::Capabilities& capabilities) {
  // Built by the same pair rule as the environment; the keys are the names the page reads.
  return {
      {"HasNativeDrag", capabilities.HasNativeDrag},
      {"GTKVersion", capabilities.GTKVersion},
      {"WebKitVersion", capabilities.WebKitVersion},
  };
}

}  // namespace

// Answers from the host's state alone: no method here reads the call's arguments, so malformed
// ones do not make it fail.
Result<CallAnswer> processSystemMethod(const runtimeCall& call) {
  runtimeHost& host = call.processor.host();
  switch (call.request.Method) {
    case 0:
      return CallAnswer(nlohmann::json(host.isDarkMode()));
    case 1:
      return CallAnswer(environmentJSON(host.environment()));
    case 2:
      return CallAnswer(capabilitiesJSON(host.capabilities()));
    case 3:
      return CallAnswer(nlohmann::json(host.flags()));
    default:
      return std::unexpected(
          errs::NewInvalidSystemCallErrorf("unknown method: {}", call.request.Method));
  }
}

}  // namespace fenro::application
