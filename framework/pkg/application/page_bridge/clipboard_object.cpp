// The Clipboard object (1): the system clipboard's text, through the application's clipboard on
// the main thread.

#include "framework/pkg/application/page_bridge/runtime_objects.hpp"

namespace fenro::application {

Result<CallAnswer> processClipboardMethod(const runtimeCall& call) {
  runtimeHost& host = call.processor.host();
  switch (call.request.Method) {
    case 0: {
      std::optional<std::string> text = call.request.Args.AsMap().String("text");
      if (!text)
        return std::unexpected(errs::NewInvalidClipboardCallErrorf("missing argument 'text'"));
      // Whether the clipboard took it is not the page's to know.
      (void)host.setClipboardText(*text);
      return actedAnswer();
    }
    case 1:
      return CallAnswer(host.clipboardText().first);
    default:
      return std::unexpected(
          errs::NewInvalidClipboardCallErrorf("unknown method: {}", call.request.Method));
  }
}

}  // namespace fenro::application
