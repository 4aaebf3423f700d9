#pragma once

// The handlers of the runtime-call objects, one per object, and the names the call log gives the
// objects and their methods. The message processor has chosen the window and checked that an
// object that needs one has it.

#include <cstdint>
#include <memory>
#include <string_view>

#include "framework/pkg/application/page_bridge/page_bridge.hpp"

namespace fenro::application {

// The runtime-call objects by number; the page runtime uses the same numbers.
enum class runtimeObject : std::int64_t {
  Call = 0,
  Clipboard = 1,
  Application = 2,
  Events = 3,
  ContextMenu = 4,
  Dialog = 5,
  Window = 6,
  Screens = 7,
  System = 8,
  Browser = 9,
  CancelCall = 10,
  IOS = 11,
  Android = 12,
};

// What a handler works with. `window` is null only for the objects that need none.
struct runtimeCall {
  MessageProcessor& processor;
  const conc::Context& ctx;
  const RuntimeRequest& request;
  const std::shared_ptr<Window>& window;
};

// Whether a call of the object needs a target window (all but Call, Application, Events, System).
[[nodiscard]] bool needsWindow(std::int64_t object);
// "Window", "Clipboard" ...; empty for a number outside the table.
[[nodiscard]] std::string_view objectName(std::int64_t object);
// The method's name in the object's table; empty outside it. CancelCall's every method is
// "Cancel".
[[nodiscard]] std::string_view methodName(std::int64_t object, std::int64_t method);

[[nodiscard]] Result<CallAnswer> processCallMethod(const runtimeCall& call);
[[nodiscard]] Result<CallAnswer> processCancelCallMethod(const runtimeCall& call);
[[nodiscard]] Result<CallAnswer> processClipboardMethod(const runtimeCall& call);
[[nodiscard]] Result<CallAnswer> processApplicationMethod(const runtimeCall& call);
[[nodiscard]] Result<CallAnswer> processEventsMethod(const runtimeCall& call);
[[nodiscard]] Result<CallAnswer> processContextMenuMethod(const runtimeCall& call);
[[nodiscard]] Result<CallAnswer> processDialogMethod(const runtimeCall& call);
[[nodiscard]] Result<CallAnswer> processWindowMethod(const runtimeCall& call);
[[nodiscard]] Result<CallAnswer> processScreensMethod(const runtimeCall& call);
[[nodiscard]] Result<CallAnswer> processSystemMethod(const runtimeCall& call);
[[nodiscard]] Result<CallAnswer> processBrowserMethod(const runtimeCall& call);
[[nodiscard]] Result<CallAnswer> processIOSMethod(const runtimeCall& call);
[[nodiscard]] Result<CallAnswer> processAndroidMethod(const runtimeCall& call);

// The answer of a method that only acts: {}.
[[nodiscard]] inline CallAnswer actedAnswer() {
  return CallAnswer(nlohmann::json::object());
}

}  // namespace fenro::application
