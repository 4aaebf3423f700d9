// The ContextMenu object (4): a page opens a context menu registered by name at a point of the
// page, handing its items a text of its own.

#include "framework/pkg/application/menu/menu.hpp"
#include "framework/pkg/application/page_bridge/lenient_json.hpp"
#include "framework/pkg/application/page_bridge/runtime_objects.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace fenro::application {

Result<> readRecord(const nlohmann::json& value, ContextMenuData& data) {
  Result<recordFields> fields = recordFields::of(value, "ContextMenuData");
  if (!fields) return std::unexpected(fields.error());
  if (auto r = fields->field("id", data.Id); !r) return r;
  if (auto r = fields->field("x", data.X); !r) return r;
  if (auto r = fields->field("y", data.Y); !r) return r;
  return fields->field("data", data.Data);
}

Result<CallAnswer> processContextMenuMethod(const runtimeCall& call) {
  if (call.request.Method != 0) {
    return std::unexpected(
        errs::NewInvalidContextMenuCallErrorf("unknown method: {}", call.request.Method));
  }
  ContextMenuData data;
  if (Result<> read = call.request.Args.ToStruct(data); !read) {
    return std::unexpected(
        *errs::WrapInvalidContextMenuCallErrorf(read.error(), "error parsing parameters"));
  }
  auto* window = dynamic_cast<WebviewWindow*>(call.window.get());
  if (window == nullptr) {
    return std::unexpected(
        errs::NewInvalidContextMenuCallErrorf("target window is not a WebviewWindow"));
  }
  // An unknown menu is the window's to report; the page is answered all the same.
  window->OpenContextMenu(data);
  return actedAnswer();
}

}  // namespace fenro::application
