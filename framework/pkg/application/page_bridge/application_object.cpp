// The Application object (2): hiding and showing every window, and quitting.

#include "framework/pkg/application/page_bridge/runtime_objects.hpp"
#include "framework/pkg/conc/task.hpp"

namespace fenro::application {

Result<CallAnswer> processApplicationMethod(const runtimeCall& call) {
  runtimeHost& host = call.processor.host();
  switch (call.request.Method) {
    case 0:
      host.hide();
      return actedAnswer();
    case 1:
      host.show();
      return actedAnswer();
    case 2:
      // The quit sequence closes the windows and the asset server's work; the page is answered
      // while it runs rather than after it.
      conc::Spawn([&host] { host.quit(); });
      return actedAnswer();
    default:
      return std::unexpected(
          errs::NewInvalidApplicationCallErrorf("unknown method {}", call.request.Method));
  }
}

}  // namespace fenro::application
