// The Browser object (9): a page opens an address in the user's browser, once the address has
// passed the check that keeps the system's URL handler to web addresses.

#include "framework/pkg/application/page_bridge/runtime_objects.hpp"
#include "framework/pkg/application/page_bridge/validate_url.hpp"

namespace fenro::application {

Result<CallAnswer> processBrowserMethod(const runtimeCall& call) {
  if (call.request.Method != 0) {
    return std::unexpected(
        errs::NewInvalidBrowserCallErrorf("unknown method: {}", call.request.Method));
  }
  std::optional<std::string> url = call.request.Args.AsMap().String("url");
  if (!url) return std::unexpected(errs::NewInvalidBrowserCallErrorf("missing argument 'url'"));
  Result<std::string> checked = ValidateAndSanitizeURL(*url);
  if (!checked)
    return std::unexpected(*errs::WrapInvalidBrowserCallErrorf(checked.error(), "invalid URL"));
  if (Result<> opened = call.processor.host().openURL(*checked); !opened) {
    call.processor.Error(fmt::format("OpenURL: invalid URL - {}", opened.error().Text()));
    return std::unexpected(*errs::WrapInvalidBrowserCallErrorf(opened.error(), "OpenURL failed"));
  }
  return actedAnswer();
}

}  // namespace fenro::application
