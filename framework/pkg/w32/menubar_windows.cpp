/*
 * Paints a window's menu bar in the theme's colours and, while the window is maximised, highlights
 * the item under the mouse. MenuBarWndProc is the entry: it routes the system's bar messages to
 * drawBar and drawBarItem, mouse messages to trackHover, and runs paintDarkMenuBar around messages
 * whose default handling may redraw the frame. MenuBarTheme supplies colours and brushes, and its
 * Init has to run before painting because the brushes are null until then. The hovered position
 * and the menu-loop flag are shared: message handlers change them, then invalidate the bar, and
 * the drawing functions read the hovered position on the next paint.
 */
#include "framework/pkg/w32/menubar_windows.hpp"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "framework/pkg/panics/panics.hpp"
#include "framework/pkg/w32/menus_windows.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/theme.hpp"
#include "framework/pkg/w32/theme_windows.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::w32 {

namespace {

// The records of the undocumented bar messages.
struct uahMenu {
  HMENU menu;
  HDC dc;
  DWORD flags;
};
// The system hands over a pointer to this record, so the order and types of the fields must match
// its layout exactly.
struct uahDrawMenuItem {
  DRAWITEMSTRUCT item;
  uahMenu menu;
  int position;
};
// The offsets hold with 8-byte handles: DRAWITEMSTRUCT takes 64 bytes there, uahMenu 24 with its
// tail padding, so position lands at 64 + 24 = 88. A build with 4-byte handles stops here instead
// of reading the wrong fields.
static_assert(offsetof(uahMenu, dc) == 8 && offsetof(uahMenu, flags) == 16);
static_assert(offsetof(uahDrawMenuItem, menu) == 64 && offsetof(uahDrawMenuItem, position) == 88);

// Shared by all windows; only the main thread touches them.
std::int64_t hoveredMenuBarItem = -1;
// True between WM_ENTERMENULOOP and WM_EXITMENULOOP. While it is set, mouse moves and leaves do
// not change the hovered item.
bool menuLoopActive = false;

constexpr COLORREF kInvalidColour = CLR_INVALID;

// SetTextColor answers with the previous colour, so CLR_INVALID is the one result that means
// failure.
void setTextColour(HDC dc, std::uint32_t colour) {
  if (procSetTextColor(dc, colour) == kInvalidColour) panics::Fatal("SetTextColor failed");
}

void transparentBackground(HDC dc) {
  if (procSetBkMode(dc, TRANSPARENT) == 0) panics::Fatal("SetBkMode failed");
}

// Returns the object that was selected before. The caller must select it again before destroying
// its own, since a GDI object should not be deleted while a device context still holds it.
HGDIOBJ selectOrDie(HDC dc, HGDIOBJ object) {
  HGDIOBJ previous = procSelectObject(dc, object);
  if (previous == nullptr || previous == HGDI_ERROR) panics::Fatal("SelectObject failed");
  return previous;
}

// The length is passed explicitly, so the text needs no terminator. DrawTextW takes a writable
// rectangle, hence the local copy.
void drawText(HDC dc, std::wstring& text, const RECT& rect, std::uint32_t flags) {
  ::RECT area = toRECT(rect);
  (void)procDrawTextW(dc, text.data(), static_cast<int>(text.size()), &area, flags);
}

UniqueFont newBarFont() {
  LOGFONTW font{};
  // A negative height asks for characters 12 units high; a positive one would mean the whole cell,
  // including internal leading.
  font.lfHeight = -12;
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  constexpr std::wstring_view face = L"Segoe UI";
  // Copies the 8 characters without a terminator. The zero-initialised record supplies it, as the
  // face name has room for 32.
  std::wmemcpy(font.lfFaceName, face.data(), face.size());
  return UniqueFont(procCreateFontIndirectW(&font));
}

// Draws with the bar font selected, or the current font when it cannot be made.
template <class F>
void withBarFont(HDC dc, F&& draw) {
  // The font is made anew for each call and lives until the function returns, so the previous font
  // must be selected back before then.
  UniqueFont font = newBarFont();
  if (!font) {
    draw();
    return;
  }
  HGDIOBJ previous = selectOrDie(dc, font.get());
  draw();
  (void)selectOrDie(dc, previous);
}

bool maximised(HWND window) {
  return w32::IsZoomed(window);
}

// A failed query gives an all-zero rectangle rather than an error, so callers go on without a
// check.
RECT windowRect(HWND window) {
  Result<RECT> r = w32::GetWindowRect(window);
  return r ? *r : RECT{};
}

RECT barInWindow(HWND window, const MENUBARINFO& bar) {
  return toWindowCoordinates(fromRECT(bar.rcBar), windowRect(window));
}

void invalidateBar(HWND window) {
  Result<MENUBARINFO> bar = w32::GetMenuBarInfo(window);
  if (!bar) return;
  const RECT area = barInWindow(window, *bar);
  (void)w32::InvalidateRect(window, &area, false);
}

// Compares in screen coordinates, which is how the system reports item rectangles. Gives the
// position of the first item containing the point, or -1 for none; a count of -1 from an invalid
// menu simply skips the loop.
std::int64_t itemAt(HWND window, HMENU menu, POINT screenPoint) {
  const int count = w32::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    Result<RECT> r = w32::GetMenuItemRect(window, menu, static_cast<UINT>(i));
    if (r && pointInRect(*r, screenPoint)) return i;
  }
  return -1;
}

// Updates the hovered item from one mouse move. Does nothing unless the window is maximised and no
// menu is open.
void trackHover(HWND window, UINT message, LPARAM lParam) {
  if (!maximised(window) || menuLoopActive) return;
  POINT point = pointFromLParam(lParam);
  // WM_MOUSEMOVE carries client coordinates and WM_NCMOUSEMOVE screen coordinates; after this both
  // can be compared with rcBar.
  if (message == WM_MOUSEMOVE) point = w32::ClientToScreen(window, point);
  Result<MENUBARINFO> bar = w32::GetMenuBarInfo(window);
  if (!bar) return;
  const bool inside = pointInRect(fromRECT(bar->rcBar), point);
  std::int64_t under = -1;
  if (inside) {
    // A leave request is used up once its message has been sent, so it is renewed on each move
    // inside the bar. Without it no leave message would come and the highlight could stay after
    // the mouse has gone.
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_LEAVE | TME_NONCLIENT;
    track.hwndTrack = window;
    track.dwHoverTime = 0;
    (void)proc_TrackMouseEvent(&track);
    under = itemAt(window, bar->hMenu, point);
  }
  const hoverChange change = hoverAfterMove(hoveredMenuBarItem, inside, under);
  // Stored before the invalidation, so the repaint already sees the new item.
  hoveredMenuBarItem = change.Hovered;
  if (change.Invalidate) invalidateBar(window);
}

// Runs once after a menu closes: the timer is killed first, then the cursor's present position is
// posted as a mouse move. A resting mouse sends no move of its own, so the item under it would
// otherwise stay without a highlight.
void afterMenuLoopTimer(HWND window) {
  (void)w32::KillTimer(window, kMenuBarHoverTimer);
  if (!maximised(window)) return;
  ::POINT cursor{};
  if (procGetCursorPos(&cursor) == 0) return;
  const POINT point{cursor.x, cursor.y};
  if (!pointInRect(windowRect(window), point)) return;
  Result<MENUBARINFO> bar = w32::GetMenuBarInfo(window);
  if (!bar) return;
  // Over the bar the message is a non-client one and keeps screen coordinates; elsewhere the point
  // is converted to client coordinates, matching what trackHover expects of each message.
  if (pointInRect(fromRECT(bar->rcBar), point)) {
    (void)w32::PostMessage(window, WM_NCMOUSEMOVE, 0, lParamFromPoint(point));
    return;
  }
  Result<POINT> client = w32::ScreenToClient(window, point);
  if (client) (void)w32::PostMessage(window, WM_MOUSEMOVE, 0, lParamFromPoint(*client));
}

// Fills the bar and a three-row strip from one row above its bottom edge, which covers the line
// beneath it. False means nothing was drawn and the message stays unhandled.
bool drawBar(HWND window, const uahMenu& record, MenuBarTheme& theme) {
  Result<MENUBARINFO> bar = w32::GetMenuBarInfo(window);
  if (!bar) return false;
  const RECT area = barInWindow(window, *bar);
  const bool zoomed = maximised(window);
  HBRUSH barBrush = theme.brush(menuBarBrush::menuBar);
  if (zoomed) {
    // A maximised window's frame hangs over the monitor's edge, so the fill above the bar starts
    // below that hidden part. With a frame of 4 and a padding of 4, it runs from row 8 to the
    // bar's top.
    const int top = w32::GetSystemMetrics(SM_CYFRAME) + w32::GetSystemMetrics(SM_CXPADDEDBORDER);
    (void)w32::FillRect(record.dc, RECT{area.Left, top, area.Right, area.Top}, barBrush);
  }
  (void)w32::FillRect(record.dc, area, barBrush);
  (void)w32::FillRect(record.dc, RECT{area.Left, area.Bottom - 1, area.Right, area.Bottom + 2},
                      barBrush);
  // When the window is not maximised, the texts are left to the separate item messages.
  if (!zoomed) return true;
  const RECT frame = windowRect(window);
  const int count = w32::GetMenuItemCount(bar->hMenu);
  for (int i = 0; i < count; ++i) {
    Result<RECT> item = w32::GetMenuItemRect(window, bar->hMenu, static_cast<UINT>(i));
    // An item whose rectangle cannot be read is skipped, and the rest are still drawn.
    if (!item) continue;
    const RECT itemArea = toWindowCoordinates(*item, frame);
    // With nothing hovered the shared value is -1, which matches no position.
    const bool hovered = i == hoveredMenuBarItem;
    const menuBarLook look = paintedItemLook(theme.Colours(), hovered);
    if (hovered) (void)w32::FillRect(record.dc, itemArea, theme.brush(look.Background));
    std::optional<std::wstring> text = w32::GetMenuItemText(bar->hMenu, static_cast<UINT>(i), true);
    if (!text) continue;
    setTextColour(record.dc, look.Text);
    transparentBackground(record.dc);
    drawText(record.dc, *text, itemArea, kBarTextFlags);
  }
  return true;
}

// Draws one item, background first and then text. Returns nothing when the text cannot be read,
// before any painting, so the caller can leave the message unhandled.
std::optional<LRESULT> drawBarItem(HWND window, const uahDrawMenuItem& record,
                                   MenuBarTheme& theme) {
  std::optional<std::wstring> text =
      w32::GetMenuItemText(record.menu.menu, static_cast<UINT>(record.position), true);
  if (!text) return std::nullopt;
  const bool zoomed = maximised(window);
  // Read at each draw; only the exact value 1 turns the switch on.
  const char* switchValue = std::getenv("FENRO_TEST_NO_VCENTER");
  const bool noVCenter = switchValue != nullptr && std::string_view(switchValue) == "1";
  const std::uint32_t flags = barItemTextFlags(zoomed, noVCenter);
  if (flags == kBarTextFlagsNoVCenter) std::fputs("  Using dwFlags without VCENTER\n", stderr);
  const menuBarLook look = barItemLook(theme.Colours(), record.item.itemState);
  HDC dc = record.menu.dc;
  (void)w32::FillRect(dc, fromRECT(record.item.rcItem), theme.brush(look.Background));
  setTextColour(dc, look.Text);
  transparentBackground(dc);
  const RECT area = fromRECT(record.item.rcItem);
  if (barItemUsesBarFont(zoomed, record.menu.flags)) {
    withBarFont(dc, [&] { drawText(dc, *text, area, flags); });
  } else {
    drawText(dc, *text, area, flags);
  }
  return zoomed ? 4 : 1;
}

// Handles menu items whose itemData is a pointer to a zero-terminated wide string. That string
// must stay valid as long as the item can be drawn; the text is copied here and the pointer is not
// freed. With itemData 0 only the background is painted.
void drawOwnerDrawnItem(const DRAWITEMSTRUCT& item, MenuBarTheme& theme) {
  const menuBarLook look = ownerDrawnItemLook(theme.Colours(), item.itemState);
  (void)w32::FillRect(item.hDC, fromRECT(item.rcItem), theme.brush(look.Background));
  if (item.itemData == 0) return;
  std::wstring text(reinterpret_cast<const wchar_t*>(item.itemData));
  setTextColour(item.hDC, look.Text);
  transparentBackground(item.hDC);
  drawText(item.hDC, text, fromRECT(item.rcItem), kBarTextFlags);
}

}  // namespace

// The bound set need only differ from the empty one; it is not required to be complete.
bool MenuBarThemingAvailable() {
  return SupportsThemes() && !IsCurrentlyHighContrastMode() &&
         DarkModeEntryPointsBound().Bound != DarkModeEntryPoints{};
}

void MenuBarTheme::Init() {
  // Defaults go in before any brush is made, so the brushes and the text colours read later come
  // from the same completed set.
  colours_ = withMenuBarDefaults(colours_);
  auto make = [](std::optional<std::uint32_t> colour) {
    // A colour still unset becomes 0, which is black. A brush that cannot be created stays empty,
    // and brush() then gives null for it.
    Result<UniqueBrush> brush = w32::CreateSolidBrush(colour.value_or(0));
    return brush ? std::move(*brush) : UniqueBrush();
  };
  titleBar_ = make(colours_.TitleBarBackground);
  menuBar_ = make(colours_.MenuBarBackground);
  hover_ = make(colours_.MenuHoverBackground);
  selected_ = make(colours_.MenuSelectedBackground);
}

// The handle is lent: the theme keeps ownership, and callers must not delete it or use it after
// the theme is gone.
HBRUSH MenuBarTheme::brush(menuBarBrush which) const {
  switch (which) {
    case menuBarBrush::titleBar:
      return titleBar_.get();
    case menuBarBrush::menuBar:
      return menuBar_.get();
    case menuBarBrush::hover:
      return hover_.get();
    case menuBarBrush::selected:
      return selected_.get();
  }
  return nullptr;
}

// The menus keep the handle of a brush the theme owns. Before the theme is destroyed or Init is
// run again, they need ResetMenuBackground or another brush.
void MenuBarTheme::SetMenuBackground(HMENU menu) const {
  MENUINFO info{};
  info.fMask = MIM_BACKGROUND | MIM_APPLYTOSUBMENUS;
  info.hbrBack = menuBar_.get();
  (void)w32::SetMenuInfo(menu, info);
}

void ResetMenuBackground(HMENU menu) {
  MENUINFO info{};
  info.fMask = MIM_BACKGROUND | MIM_APPLYTOSUBMENUS;
  info.hbrBack = nullptr;
  (void)w32::SetMenuInfo(menu, info);
}

// The first value says whether the message is handled, the second is the result to return. Several
// cases do work here and still answer false, so the window's own procedure sees the message too.
std::pair<bool, LRESULT> MenuBarWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                        MenuBarTheme* theme) {
  if (theme == nullptr) return {false, 0};
  switch (message) {
    case WM_SIZE:
    case WM_WINDOWPOSCHANGED: {
      // The default handling comes first because it may redraw the bar, and the themed paint has
      // to land on top of it.
      const LRESULT result = w32::DefWindowProc(window, message, wParam, lParam);
      paintDarkMenuBar(window, *theme);
      if (message == WM_SIZE) {
        // Compares the new size state with the one from the previous WM_SIZE, so the stored value
        // may be replaced only after this check.
        if (sizeChangeRepaintsBar(wParam, theme->lastSizeWParam)) {
          if (Result<MENUBARINFO> bar = w32::GetMenuBarInfo(window)) {
            const RECT area = fromRECT(bar->rcBar);
            (void)w32::InvalidateRect(window, &area, true);
            (void)w32::DrawMenuBar(window);
          }
        }
        theme->lastSizeWParam = wParam;
      }
      return {false, result};
    }
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ACTIVATEAPP:
    case WM_PAINT:
    case WM_NCACTIVATE: {
      const LRESULT result = w32::DefWindowProc(window, message, wParam, lParam);
      paintDarkMenuBar(window, *theme);
      return {false, result};
    }
    case WM_NCPAINT: {
      paintDarkMenuBar(window, *theme);
      // The default procedure draws the frame and the system's own bar, which the second paint
      // then covers. The answer is handled, since running the default again afterwards would draw
      // over the themed bar.
      const LRESULT result = w32::DefWindowProc(window, message, wParam, lParam);
      paintDarkMenuBar(window, *theme);
      return {true, result};
    }
    case WM_ERASEBKGND:
      // Here wParam carries the device context to erase. Only the items are drawn; the answer
      // stays unhandled so that the normal erase still follows.
      if (maximised(window)) {
        if (Result<MENUBARINFO> bar = w32::GetMenuBarInfo(window)) {
          drawMenuBarText(window, reinterpret_cast<HDC>(wParam), *bar, *theme);
        }
      }
      return {false, 0};
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // Owner-drawn buttons, lists and other controls send this message too, and those are left to
      // the window.
      if (item == nullptr || item->CtlType != ODT_MENU) return {false, 0};
      drawOwnerDrawnItem(*item, *theme);
      return {true, 1};
    }
    case kMessageDrawMenuBar: {
      const auto* record = reinterpret_cast<const uahMenu*>(lParam);
      if (record == nullptr || !drawBar(window, *record, *theme)) return {false, 0};
      return {true, reinterpret_cast<LRESULT>(record->dc)};
    }
    case kMessageDrawMenuBarItem: {
      const auto* record = reinterpret_cast<const uahDrawMenuItem*>(lParam);
      if (record == nullptr) return {false, 0};
      std::optional<LRESULT> drawn = drawBarItem(window, *record, *theme);
      if (!drawn) return {false, 0};
      return {true, *drawn};
    }
    case kMessageMeasureMenuBarItem:
      // The system's own measuring is kept, and answering handled makes its result final.
      return {true, w32::DefWindowProc(window, message, wParam, lParam)};
    case WM_NCMOUSEMOVE:
    case WM_MOUSEMOVE:
      trackHover(window, message, lParam);
      return {false, 0};
    case WM_NCLBUTTONDOWN:
      // A press on the bar drops the highlight, then passes on so that the menu can open. The
      // point is in screen coordinates here, like rcBar.
      if (maximised(window) && hoveredMenuBarItem != -1) {
        if (Result<MENUBARINFO> bar = w32::GetMenuBarInfo(window);
            bar && pointInRect(fromRECT(bar->rcBar), pointFromLParam(lParam))) {
          hoveredMenuBarItem = -1;
        }
      }
      return {false, 0};
    case WM_TIMER:
      // Other timers belong to the window and pass through untouched.
      if (wParam != kMenuBarHoverTimer) return {false, 0};
      afterMenuLoopTimer(window);
      return {true, 0};
    case WM_ENTERMENULOOP:
      menuLoopActive = true;
      if (maximised(window) && hoveredMenuBarItem != -1) {
        // The old position is kept to find the area to repaint, while the shared value is already
        // -1, so that repaint shows no highlight.
        const std::int64_t was = std::exchange(hoveredMenuBarItem, -1);
        if (Result<MENUBARINFO> bar = w32::GetMenuBarInfo(window)) {
          if (Result<RECT> item =
                  w32::GetMenuItemRect(window, bar->hMenu, static_cast<UINT>(was))) {
            RECT area = toWindowCoordinates(*item, windowRect(window));
            area = RECT{area.Left - 5, area.Top - 5, area.Right + 5, area.Bottom + 5};
            (void)w32::InvalidateRect(window, &area, false);
          }
        }
      }
      return {false, 0};
    case WM_EXITMENULOOP:
      // Cleared before the timer is set: the move posted when it fires would be ignored by
      // trackHover if the flag were still true.
      menuLoopActive = false;
      hoveredMenuBarItem = -1;
      if (maximised(window)) {
        invalidateBar(window);
        (void)w32::SetTimer(window, kMenuBarHoverTimer, std::chrono::milliseconds(50));
      }
      return {false, 0};
    case WM_NCMOUSELEAVE:
    case WM_MOUSELEAVE:
      // While a menu is open the leave is ignored, as WM_ENTERMENULOOP has already reset a
      // maximised window's highlight.
      if (maximised(window) && hoveredMenuBarItem != -1 && !menuLoopActive) {
        hoveredMenuBarItem = -1;
        invalidateBar(window);
      }
      return {false, 0};
    default:
      return {false, 0};
  }
}

// Paints through a device context for the whole window, because the bar lies outside the client
// area. Without a readable menu bar or device context it returns with nothing painted.
void paintDarkMenuBar(HWND window, MenuBarTheme& theme) {
  Result<MENUBARINFO> bar = w32::GetMenuBarInfo(window);
  if (!bar) return;
  Result<UniqueWindowDC> dc = w32::GetWindowDC(window);
  if (!dc) return;
  const bool zoomed = maximised(window);
  const RECT frame = windowRect(window);
  // Stays false when the monitor cannot be queried, so the window is then treated as not filling
  // the screen.
  bool covers = false;
  if (Result<MONITORINFO> monitor =
          w32::GetMonitorInfo(w32::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY))) {
    covers = coversMonitor(frame, fromRECT(monitor->rcMonitor));
  }
  HBRUSH barBrush = theme.brush(menuBarBrush::menuBar);
  const RECT area = barInWindow(window, *bar);
  if (zoomed || covers) {
    // Covering the monitor takes precedence over being maximised: the fill then starts at row 0,
    // as no part of the frame is skipped.
    const int top =
        covers ? 0 : w32::GetSystemMetrics(SM_CYFRAME) + w32::GetSystemMetrics(SM_CXPADDEDBORDER);
    (void)w32::FillRect(dc->get(), RECT{area.Left, top, area.Right, area.Top}, barBrush);
  }
  (void)w32::FillRect(dc->get(), area, barBrush);
  // The line the system draws under a menu bar, down to the client area.
  const POINT clientTop = w32::ClientToScreen(window, POINT{0, 0});
  // Turns the client area's top into a row counted from the window's top. With the client at
  // screen row 151 and the window at 100 it is 51; a bar ending at 50 then leaves a one-row strip
  // to fill.
  const std::int32_t clientTopInWindow = clientTop.Y - frame.Top;
  (void)w32::FillRect(dc->get(), RECT{0, area.Bottom, frame.Right - frame.Left, clientTopInWindow},
                      barBrush);
  if (zoomed || covers) drawMenuBarText(window, dc->get(), *bar, theme);
}

// Draws all items with one font. An absent or empty menu returns before that font is made.
void drawMenuBarText(HWND window, HDC dc, const MENUBARINFO& bar, MenuBarTheme& theme) {
  if (bar.hMenu == nullptr) return;
  const int count = w32::GetMenuItemCount(bar.hMenu);
  if (count <= 0) return;
  const RECT frame = windowRect(window);
  withBarFont(dc, [&] {
    setTextColour(dc, theme.Colours().TitleBarText.value_or(0));
    transparentBackground(dc);
    for (int i = 0; i < count; ++i) {
      Result<RECT> item = w32::GetMenuItemRect(window, bar.hMenu, static_cast<UINT>(i));
      if (!item) continue;
      const RECT area = toWindowCoordinates(*item, frame);
      const bool hovered = i == hoveredMenuBarItem;
      const menuBarLook look = paintedItemLook(theme.Colours(), hovered);
      // The background must come before the text, which it would otherwise cover. Other items keep
      // what is already painted beneath them.
      if (hovered) (void)w32::FillRect(dc, area, theme.brush(look.Background));
      std::optional<std::wstring> text =
          w32::GetMenuItemText(bar.hMenu, static_cast<UINT>(i), true);
      if (!text) continue;
      // Set for each item, since the hovered one may use a different text colour from its
      // neighbours.
      setTextColour(dc, look.Text);
      drawText(dc, *text, area, kBarTextFlags);
    }
  });
}

}  // namespace fenro::w32
