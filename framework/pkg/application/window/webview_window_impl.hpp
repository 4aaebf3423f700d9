#pragma once

// The native half of a webview window (windowsWebviewWindow on Windows). The portable window calls
// these on the main thread, except where a comment says otherwise.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/pkg/application/screens/screen.hpp"
#include "framework/pkg/application/window/webview_window_options.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/events/events.hpp"

namespace fenro::application {

class WebviewWindow;
class Menu;
struct ContextMenuData;

// A page-declared area of a frameless window, in page coordinates.
struct nonClientHitTestRegion {
  std::string Kind;  // "caption", "close", "maximize" or "minimize"
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  friend bool operator==(const nonClientHitTestRegion&, const nonClientHitTestRegion&) = default;
};

class webviewWindowImpl {
 public:
  virtual ~webviewWindowImpl() = default;

  // Makes the native window and its page.
  virtual void run() = 0;
  virtual void destroy() = 0;
  // Asks the native window to close; it lets the request through once the window is closing.
  virtual void close() = 0;
  // Tells the native half that the window listens to this event.
  virtual void on(events::WindowEventType eventID) = 0;

  virtual void setTitle(const std::string& title) = 0;
  virtual void setAlwaysOnTop(bool onTop) = 0;
  virtual void setResizable(bool resizable) = 0;
  virtual void setFrameless(bool frameless) = 0;
  virtual void setBackgroundColour(RGBA colour) = 0;
  virtual void setZoom(double factor) = 0;
  virtual void setHTML(const std::string& html) = 0;
  virtual void setURL(const std::string& url) = 0;
  virtual void setMinimiseButtonState(ButtonState state) = 0;
  virtual void setMaximiseButtonState(ButtonState state) = 0;
  virtual void setCloseButtonState(ButtonState state) = 0;
  virtual void setFullscreenButtonState(ButtonState state) = 0;
  // Replaces the menu bar with one built from `menu`; a bar that cannot be attached leaves the
  // previous one in place.
  virtual void setMenu(const std::shared_ptr<Menu>& menu) = 0;
  virtual void setRelativePosition(int x, int y) = 0;
  virtual void setIgnoreMouseEvents(bool ignore) = 0;
  virtual void centerOnScreen(const std::shared_ptr<Screen>& screen) = 0;
  // Stores the option itself.
  virtual void setContentProtection(bool enabled) = 0;
  virtual void setSize(int width, int height) = 0;
  // These two store the limits they are given in the window's options.
  virtual void setMinSize(int width, int height) = 0;
  virtual void setMaxSize(int width, int height) = 0;
  virtual void setPosition(int x, int y) = 0;
  virtual void setBounds(const Rect& bounds) = 0;
  virtual void setPhysicalBounds(const Rect& bounds) = 0;
  virtual void setEnabled(bool enabled) = 0;

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void center() = 0;
  virtual void minimise() = 0;
  virtual void maximise() = 0;
  virtual void fullscreen() = 0;
  virtual void unminimise() = 0;
  virtual void unmaximise() = 0;
  virtual void unfullscreen() = 0;
  virtual void focus() = 0;
  virtual void flash(bool enabled) = 0;
  virtual void attachModal(WebviewWindow& other) = 0;
  virtual void reload() = 0;
  virtual void forceReload() = 0;
  virtual void zoom() = 0;
  virtual void zoomIn() = 0;
  virtual void zoomOut() = 0;
  virtual void zoomReset() = 0;
  virtual void openDevTools() = 0;
  virtual Result<> print() = 0;
  virtual void snapAssist() = 0;
  virtual void showMenuBar() = 0;
  virtual void hideMenuBar() = 0;
  virtual void toggleMenuBar() = 0;
  virtual void handleKeyEvent(const std::string& acceleratorString) = 0;

  // Called on the calling task.
  virtual void cut() = 0;
  virtual void copy() = 0;
  virtual void paste() = 0;
  virtual void selectAll() = 0;
  virtual void undo() = 0;
  virtual void delete_() = 0;
  virtual void redo() = 0;
  [[nodiscard]] virtual void* nativeWindow() = 0;

  [[nodiscard]] virtual Rect bounds() = 0;
  [[nodiscard]] virtual Rect physicalBounds() = 0;
  [[nodiscard]] virtual std::pair<int, int> position() = 0;
  [[nodiscard]] virtual std::pair<int, int> relativePosition() = 0;
  [[nodiscard]] virtual std::pair<int, int> size() = 0;
  [[nodiscard]] virtual int width() = 0;
  [[nodiscard]] virtual int height() = 0;
  [[nodiscard]] virtual bool isMinimised() = 0;
  [[nodiscard]] virtual bool isMaximised() = 0;
  [[nodiscard]] virtual bool isFullscreen() = 0;
  [[nodiscard]] virtual bool isVisible() = 0;
  [[nodiscard]] virtual bool isFocused() = 0;
  [[nodiscard]] virtual bool isIgnoreMouseEvents() = 0;
  [[nodiscard]] virtual bool isDisabled() = 0;
  [[nodiscard]] virtual bool isAlwaysOnTop() = 0;
  [[nodiscard]] virtual Result<std::shared_ptr<Screen>> getScreen() = 0;
  [[nodiscard]] virtual double getZoom() = 0;
  [[nodiscard]] virtual LRTB getBorderSizes() = 0;

  // The page.
  virtual void execJS(const std::string& script) = 0;
  virtual Result<> startDrag() = 0;
  virtual Result<> startResize(const std::string& edge) = 0;
  // Replaces the page-declared regions; an empty list clears them.
  virtual void setNonClientHitTestRegions(std::vector<nonClientHitTestRegion> regions) = 0;

  // Context menus: drops the native popup of the context menu opened before, builds a new popup
  // from the menu's items as they are now and shows it at the page's point (CSS pixels of the
  // client area, scaled by the page zoom and the window's DPI). A choice comes back through the
  // popup's command, and the item's handleClick.
  virtual void openContextMenu(const std::shared_ptr<Menu>& menu, const ContextMenuData& data) = 0;
};

}  // namespace fenro::application
