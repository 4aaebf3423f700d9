#pragma once

// Menu items and popups: appending, inserting, changing and reading single items, their check
// marks, the menu bar's geometry and tracking a popup. Like the other wrappers, each calls its
// procedure with the last error cleared, and a failure carries the thread's last-error code.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/w32/geometry.hpp"

namespace fenro::w32 {

// AppendMenuW: `idOrSubmenu` is the command id, or the submenu's handle with MF_POPUP.
[[nodiscard]] Result<> AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrSubmenu,
                                  std::string_view text);
// The record's size is set here.
[[nodiscard]] Result<> InsertMenuItem(HMENU menu, UINT item, bool byPosition, MENUITEMINFOW info);
[[nodiscard]] Result<> SetMenuItemInfo(HMENU menu, UINT item, bool byPosition, MENUITEMINFOW info);
// Fills what the record's fMask names; for MIIM_STRING the caller's buffer and its size in
// characters. The record's size is set here.
[[nodiscard]] bool GetMenuItemInfo(HMENU menu, UINT item, bool byPosition, MENUITEMINFOW& info);
// The item's text (at most 255 characters), none when it cannot be read.
[[nodiscard]] std::optional<std::wstring> GetMenuItemText(HMENU menu, UINT item, bool byPosition);
// Takes the item out of the menu; a submenu it opened is not destroyed.
[[nodiscard]] Result<> RemoveMenu(HMENU menu, UINT item, UINT flags);
// The check state before, -1 when the item does not exist.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
// Checks `check` with the radio mark and clears the others of first to last, by command.
[[nodiscard]] Result<> CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check);
// -1 when the handle is no menu.
[[nodiscard]] int GetMenuItemCount(HMENU menu);
// The item's rectangle in screen coordinates, as the owner window shows it.
[[nodiscard]] Result<RECT> GetMenuItemRect(HWND window, HMENU menu, UINT position);
// The menu bar of the window (OBJID_MENU, whole bar); the record's size is set here.
[[nodiscard]] Result<MENUBARINFO> GetMenuBarInfo(HWND window);
// Shows the popup until it closes; a chosen command is posted to `owner` as WM_COMMAND. False
// when the popup could not be shown (one is already tracked on this thread, or no owner).
[[nodiscard]] bool TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner);

}  // namespace fenro::w32
