/*
 * Turns a page's context menu report into a target, and shows a list of menu items as a native
 * popup. Reports arrive as JSON text, and fields that are absent or not strings stay empty. For
 * the popup, one list of command ids is filled while the menu tree is built; the number Windows
 * returns for the choice is a position in that list, so building and lookup must use the same
 * list.
 */
#include "harness/webview2/browser_context_menu.hpp"

#include "harness/webview2/cdp_client.hpp"

namespace harness::webview2 {

namespace {

constexpr std::uint32_t separatorItem = 3;
constexpr std::uint32_t submenuItem = 4;
constexpr std::uint32_t checkBoxItem = 1;
constexpr std::uint32_t radioItem = 2;

// Gives nothing for a missing key, a null and a non-string alike; the bridge script sends null
// where there is no link, source or selection.
std::optional<std::wstring> textOf(const json& report, const char* key) {
  auto found = report.find(key);
  if (found == report.end() || !found->is_string()) return std::nullopt;
  return wideOf(found->get<std::string>());
}

// Appends the items to `menu`; each command gets the next position of `ids`, 1 and up.
void appendItems(HMENU menu, const std::vector<shownMenuItem>& items,
                 std::vector<std::int32_t>& ids) {
  for (const auto& item : items) {
    if (item.kind == separatorItem) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
    if ((item.kind == checkBoxItem || item.kind == radioItem) && item.checked) flags |= MF_CHECKED;
    if (item.kind == submenuItem) {
      HMENU inner = CreatePopupMenu();
      // Submenus share `ids`, so numbering runs through the whole tree: Back, a submenu holding
      // Copy, then Print get 1, 2 and 3.
      appendItems(inner, item.children, ids);
      // With MF_POPUP the third argument is the submenu's handle, not an id; the parent then owns
      // it, and destroying the parent destroys it too.
      AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(inner), item.label.c_str());
      continue;
    }
    ids.push_back(item.commandId);
    AppendMenuW(menu, flags, ids.size(), item.label.c_str());
  }
}

}  // namespace

std::optional<contextMenuTarget> reportedTarget(const std::string& payload) {
  // With exceptions off, malformed text parses to a discarded value, which is no object and so
  // ends at the next check.
  const json report = json::parse(payload, nullptr, false);
  if (!report.is_object()) return std::nullopt;
  contextMenuTarget target;
  const int kind = report.value("kind", 0);
  target.kind = kind >= 0 && kind <= 4 ? static_cast<std::uint32_t>(kind) : 0;
  target.editable = report.value("editable", false);
  target.linkUri = textOf(report, "link");
  target.linkText = textOf(report, "linkText");
  target.sourceUri = textOf(report, "source");
  target.selection = textOf(report, "selection");
  return target;
}

std::optional<std::int32_t> showContextMenuPopup(HWND owner, POINT at,
                                                 const std::vector<shownMenuItem>& items) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return std::nullopt;
  std::vector<std::int32_t> ids;
  appendItems(menu, items, ids);
  ClientToScreen(owner, &at);
  // A popup closes on a click elsewhere only when its owner's window is in front.
  SetForegroundWindow(GetAncestor(owner, GA_ROOT));
  // Runs its own message loop until the menu closes, then returns the chosen id instead of sending
  // WM_COMMAND.
  const auto chosen = static_cast<std::size_t>(TrackPopupMenuEx(
      menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, owner, nullptr));
  PostMessageW(owner, WM_NULL, 0, 0);
  DestroyMenu(menu);
  // Zero means nothing was chosen; id 1 is the first entry, hence the step back by one.
  if (chosen == 0 || chosen > ids.size()) return std::nullopt;
  return ids[chosen - 1];
}

}  // namespace harness::webview2
