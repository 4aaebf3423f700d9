/*
 * Wraps the system's menu procedures so that callers get a Result, an optional or a plain value
 * instead of BOOLs and output records. Most wrappers pass their arguments straight on, and
 * fromBOOL turns a zero answer into the thread's last error. No state is kept between calls, and
 * menu handles stay owned by the caller.
 */
#include "framework/pkg/w32/menus_windows.hpp"

#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::w32 {

namespace {

// Must run directly after the call it judges, because another system call in between could replace
// the error code.
Result<> fromBOOL(BOOL ok) {
  if (ok == 0) return std::unexpected(LastError());
  return {};
}

constexpr int kMenuTextCapacity = 256;

}  // namespace

Result<> AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrSubmenu, std::string_view text) {
  const std::wstring wide = MustStringToUTF16(text);
  // A separator takes no text.
  const wchar_t* shown = (flags & MF_SEPARATOR) != 0 ? nullptr : wide.c_str();
  return fromBOOL(procAppendMenuW(menu, flags, idOrSubmenu, shown));
}

// The record is taken by value, so setting its size does not touch the caller's copy.
Result<> InsertMenuItem(HMENU menu, UINT item, bool byPosition, MENUITEMINFOW info) {
  info.cbSize = sizeof(info);
  return fromBOOL(procInsertMenuItemW(menu, item, byPosition ? TRUE : FALSE, &info));
}

Result<> SetMenuItemInfo(HMENU menu, UINT item, bool byPosition, MENUITEMINFOW info) {
  info.cbSize = sizeof(info);
  return fromBOOL(procSetMenuItemInfoW(menu, item, byPosition ? TRUE : FALSE, &info));
}

// Taken by reference, unlike in the setters, because the system writes its answer into the record.
bool GetMenuItemInfo(HMENU menu, UINT item, bool byPosition, MENUITEMINFOW& info) {
  info.cbSize = sizeof(info);
  return procGetMenuItemInfoW(menu, item, byPosition ? TRUE : FALSE, &info) != 0;
}

std::optional<std::wstring> GetMenuItemText(HMENU menu, UINT item, bool byPosition) {
  std::wstring text(kMenuTextCapacity, L'\0');
  MENUITEMINFOW info{};
  info.fMask = MIIM_STRING;
  info.dwTypeData = text.data();
  info.cch = kMenuTextCapacity - 1;
  if (!w32::GetMenuItemInfo(menu, item, byPosition, info)) return std::nullopt;
  // After the call cch holds the text's length: for a 4-character item the 256-character buffer
  // shrinks to 4. The minimum keeps the length within the buffer. An item with empty text gives an
  // empty string, not nullopt.
  text.resize(std::min<std::size_t>(info.cch, kMenuTextCapacity - 1));
  return text;
}

Result<> RemoveMenu(HMENU menu, UINT item, UINT flags) {
  return fromBOOL(procRemoveMenu(menu, item, flags));
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  return procCheckMenuItem(menu, item, flags);
}

Result<> CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check) {
  // With MF_BYCOMMAND the three numbers are command ids, never positions.
  return fromBOOL(procCheckMenuRadioItem(menu, first, last, check, MF_BYCOMMAND));
}

int GetMenuItemCount(HMENU menu) {
  return procGetMenuItemCount(menu);
}

Result<RECT> GetMenuItemRect(HWND window, HMENU menu, UINT position) {
  ::RECT r{};
  if (procGetMenuItemRect(window, menu, position, &r) == 0) return std::unexpected(LastError());
  return fromRECT(r);
}

Result<MENUBARINFO> GetMenuBarInfo(HWND window) {
  MENUBARINFO info{};
  info.cbSize = sizeof(info);
  if (procGetMenuBarInfo(window, static_cast<LONG>(OBJID_MENU), 0, &info) == 0) {
    return std::unexpected(LastError());
  }
  return info;
}

bool TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner) {
  // The null argument means there is no area the popup must avoid. With TPM_RETURNCMD the system
  // answers with the chosen id, which this comparison reduces to true.
  return procTrackPopupMenuEx(menu, flags, x, y, owner, nullptr) != 0;
}

}  // namespace fenro::w32
