#pragma once

// A page's context menu in the browser backend: what the page tells of the pointer's target (the
// bridge script reports every context menu the page lets through), and the menu shown as a native
// popup of the view's window.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {

// The binding the bridge script reports context menus through.
constexpr char contextMenuBindingName[] = "__standInContextMenu";

// The page's report as the runtime's target, the page and frame addresses still to be filled in;
// none when it is not a report.
[[nodiscard]] std::optional<contextMenuTarget> reportedTarget(const std::string& payload);

// Shows the items as a popup menu of `owner` at `at` (the owner's client coordinates) until the
// user chooses or dismisses it; the chosen item's command id.
[[nodiscard]] std::optional<std::int32_t> showContextMenuPopup(
    HWND owner, POINT at, const std::vector<shownMenuItem>& items);

}  // namespace harness::webview2
