#pragma once

// The native half of a webview window on Windows: one top-level window of the application's class
// hosting one WebView2 instance. Everything here runs on the main thread unless a comment says
// otherwise; the window's messages reach WndProc through the platform application.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/internal/debounce/debounce.hpp"
#include "framework/internal/requestcancel/request_cancellation.hpp"
#include "framework/internal/webview2/pkg/edge/chromium_windows.hpp"
#include "framework/pkg/application/menu/menu_windows.hpp"
#include "framework/pkg/application/window/native_liveness.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/application/window/webview_window_impl.hpp"
#include "framework/pkg/conc/timer.hpp"
#include "framework/pkg/w32/geometry.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/menubar_windows.hpp"

namespace fenro::application {

class nativeShell;

// The page-declared non-client regions: written by the window's page messages, read by hit tests.
class nonClientHitTestState {
 public:
  void set(std::vector<nonClientHitTestRegion> regions);
  [[nodiscard]] std::vector<nonClientHitTestRegion> snapshot() const;

 private:
  mutable std::shared_mutex mu_;
  std::vector<nonClientHitTestRegion> regions_;
};

class windowsWebviewWindow final : public webviewWindowImpl {
 public:
  // The window's application must exist; nothing native is made before run.
  explicit windowsWebviewWindow(WebviewWindow& parent);
  ~windowsWebviewWindow() override;
  windowsWebviewWindow(const windowsWebviewWindow&) = delete;
  windowsWebviewWindow& operator=(const windowsWebviewWindow&) = delete;

  void run() override;
  void destroy() override;
  void close() override;
  void on(events::WindowEventType) override {}

  void setTitle(const std::string& title) override;
  void setAlwaysOnTop(bool onTop) override;
  void setResizable(bool resizable) override;
  void setFrameless(bool frameless) override;
  void setBackgroundColour(RGBA colour) override;
  void setZoom(double factor) override;
  void setHTML(const std::string& html) override;
  void setURL(const std::string& url) override;
  void setMinimiseButtonState(ButtonState state) override;
  void setMaximiseButtonState(ButtonState state) override;
  void setCloseButtonState(ButtonState state) override;
  void setFullscreenButtonState(ButtonState) override {}
  void setMenu(const std::shared_ptr<Menu>& menu) override;
  void setRelativePosition(int x, int y) override;
  void setIgnoreMouseEvents(bool ignore) override;
  void centerOnScreen(const std::shared_ptr<Screen>& screen) override;
  void setContentProtection(bool enabled) override;
  void setSize(int width, int height) override;
  void setMinSize(int width, int height) override;
  void setMaxSize(int width, int height) override;
  void setPosition(int x, int y) override;
  void setBounds(const Rect& bounds) override;
  void setPhysicalBounds(const Rect& bounds) override;
  void setEnabled(bool enabled) override;

  void show() override;
  void hide() override;
  void center() override;
  void minimise() override;
  void maximise() override;
  void fullscreen() override;
  void unminimise() override;
  void unmaximise() override;
  void unfullscreen() override;
  void focus() override;
  void flash(bool enabled) override;
  void attachModal(WebviewWindow& other) override;
  void reload() override;
  void forceReload() override {}
  void zoom() override {}
  void zoomIn() override;
  void zoomOut() override;
  void zoomReset() override;
  void openDevTools() override {}
  Result<> print() override;
  void snapAssist() override;
  void showMenuBar() override;
  void hideMenuBar() override;
  void toggleMenuBar() override;
  void openContextMenu(const std::shared_ptr<Menu>& menu, const ContextMenuData& data) override;
  void handleKeyEvent(const std::string&) override {}

  void cut() override;
  void copy() override;
  void paste() override;
  void selectAll() override;
  void undo() override;
  void delete_() override;
  void redo() override;
  [[nodiscard]] void* nativeWindow() override { return hwnd_; }

  [[nodiscard]] Rect bounds() override;
  [[nodiscard]] Rect physicalBounds() override;
  [[nodiscard]] std::pair<int, int> position() override;
  [[nodiscard]] std::pair<int, int> relativePosition() override;
  [[nodiscard]] std::pair<int, int> size() override;
  [[nodiscard]] int width() override;
  [[nodiscard]] int height() override;
  [[nodiscard]] bool isMinimised() override;
  [[nodiscard]] bool isMaximised() override;
  [[nodiscard]] bool isFullscreen() override { return isCurrentlyFullscreen_; }
  [[nodiscard]] bool isVisible() override;
  [[nodiscard]] bool isFocused() override;
  [[nodiscard]] bool isIgnoreMouseEvents() override;
  [[nodiscard]] bool isDisabled() override;
  [[nodiscard]] bool isAlwaysOnTop() override;
  [[nodiscard]] Result<std::shared_ptr<Screen>> getScreen() override;
  [[nodiscard]] double getZoom() override;
  [[nodiscard]] LRTB getBorderSizes() override;

  void execJS(const std::string& script) override;
  Result<> startDrag() override;
  Result<> startResize(const std::string& edge) override;
  void setNonClientHitTestRegions(std::vector<nonClientHitTestRegion> regions) override;

  // The window procedure; the platform application calls it for this window's messages.
  LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Whether a binding took the key; also for accelerator keys pressed inside the webview.
  bool processKeyBinding(UINT virtualKey);
  // Whether the webview's request to give up focus was handled.
  bool moveFocusRequested(internal::webview2::edge::COREWEBVIEW2_MOVE_FOCUS_REASON reason);

  [[nodiscard]] HWND hwnd() const { return hwnd_; }
  // Null before run.
  [[nodiscard]] internal::webview2::edge::Chromium* chromium() const { return chromium_.get(); }
  [[nodiscard]] bool navigationHasCompleted() const { return webviewNavigationCompleted_; }
  [[nodiscard]] std::pair<UINT, UINT> DPI() const;

 private:
  using Chromium = internal::webview2::edge::Chromium;

  // --- creation and styles
  void setStyle(bool set, LONG_PTR bits);
  void setExStyle(bool set, LONG_PTR bits);
  void setIcon(HICON icon);
  void disableIcon();
  void applyIcon();
  void applyTheme();
  void updateTheme(bool dark);
  void setBackdropType(BackdropType type);
  void setWindowMask(const std::vector<std::uint8_t>& png);
  void placeAtStart();

  // --- the procedure
  void postEvent(events::WindowEventType eventID);
  [[nodiscard]] std::optional<LRESULT> handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleSize(WPARAM wParam, LPARAM lParam);
  void leaveMinimised();
  [[nodiscard]] std::optional<LRESULT> handleMinMaxInfo(LPARAM lParam);
  void handleDPIChanged(LPARAM lParam);
  LRESULT handleClose();
  // The window is gone; the portable window is told once, whichever road ended it.
  void nativeGone();
  [[nodiscard]] std::optional<LRESULT> handleKeyDown(WPARAM wParam);
  void restoreWebviewFocus();
  [[nodiscard]] std::optional<LRESULT> handleMaskMessage(UINT message);
  [[nodiscard]] std::optional<LRESULT> handleFramelessMessage(UINT message, WPARAM wParam,
                                                              LPARAM lParam);

  // --- geometry
  [[nodiscard]] std::pair<int, int> scaleWithWindowDPI(int width, int height) const;
  void enforceMinSizeConstraints();
  [[nodiscard]] bool resyncWebviewRasterizationScale();
  void resyncWebviewDPIAfterMinimise();
  void resyncWebviewDPIAfterUnminimiseIfDPIChanged();
  [[nodiscard]] Result<> extendFrameIntoClientArea(bool enable);
  [[nodiscard]] bool framelessWithDecorations() const;
  void framelessClientArea(NCCALCSIZE_PARAMS& params);
  [[nodiscard]] Result<> startNonClientAction(int hitCode);
  void applyCompositionCursor(HCURSOR cursor, std::uint32_t systemCursorId);
  [[nodiscard]] int pageRegionHit(w32::POINT screenPoint);
  [[nodiscard]] int resizeBorderHitAt(w32::POINT screenPoint);
  [[nodiscard]] std::optional<LRESULT> compositionNonClient(UINT message, WPARAM wParam,
                                                            LPARAM lParam);
  [[nodiscard]] bool compositionMouse(UINT message, WPARAM wParam, LPARAM lParam);
  [[nodiscard]] bool forwardCaptionButton(UINT message, WPARAM wParam, w32::POINT screenPoint);
  void updateCapture(UINT message);
  [[nodiscard]] bool showCaptionSystemMenu(w32::POINT screenPoint);

  // --- hosting
  [[nodiscard]] std::unique_ptr<Chromium> newChromium();
  [[nodiscard]] bool setupChromium(bool recovery);
  [[nodiscard]] bool setupChromiumConfigError(bool recovery, const Error& err);
  void navigateInitialPage();
  // Sets up the window's request cancellation when the application has an asset server, then
  // runs `continuation` (at once without one); not when the window has gone meanwhile.
  void startRequestCancellation(std::function<void()> continuation);
  // Cancels the window's pending asset requests and ends the cancellation; none is fine.
  void closeRequestCancellation();
  void navigationCompleted(
      internal::webview2::edge::ICoreWebView2NavigationCompletedEventArgs* args);
  void setControllerVisible(bool visible);

  // --- menus
  void buildMenuBar();
  void installMenuBarTheme(const w32::MenuBarColours& colours);
  void dropMenuBarTheme();
  // WM_COMMAND (the open context menu first, then the menu bar) and the close of a popup.
  [[nodiscard]] std::optional<LRESULT> handleMenuMessage(UINT message, WPARAM wParam);
  void processMenuCommand(WPARAM wParam);
  void contextMenuClosed(std::uint64_t generation);
  // Detaches and releases the menu bar and the open context menu.
  void dropMenus();

  // --- page traffic (webview_window_traffic_windows.cpp)
  void processMessage(const std::string& text, internal::webview2::edge::ICoreWebView2* sender,
                      internal::webview2::edge::ICoreWebView2WebMessageReceivedEventArgs* args);
  void processMessageWithAdditionalObjects(
      const std::string& text, internal::webview2::edge::ICoreWebView2* sender,
      internal::webview2::edge::ICoreWebView2WebMessageReceivedEventArgs* args);
  void processRequest(internal::webview2::edge::ICoreWebView2WebResourceRequest* request,
                      internal::webview2::edge::ICoreWebView2WebResourceRequestedEventArgs* args);
  void fullscreenChanged(internal::webview2::edge::ICoreWebView2* sender);

  // --- recovery after a failed browser or renderer process (webview_window_recovery_windows.cpp)
  void processFailed(internal::webview2::edge::ICoreWebView2ProcessFailedEventArgs* args);
  // The next attempt's number, or none once the consecutive attempts are used up.
  [[nodiscard]] std::optional<std::int64_t> takeRecoveryAttempt();
  void reloadAfterFailure();
  void rebuildWebView();

  // --- operations
  void restore();
  void updateContentProtection();
  void stopVisibilityTimer();

  [[nodiscard]] nativeShell* shell() const;
  [[nodiscard]] WebviewWindowOptions options() const { return parent_.options(); }
  // `fn` as a closure that reaches this record only while it lives (the webview's callbacks);
  // once the record has gone it does nothing and answers the zero value of its result.
  template <class F>
  [[nodiscard]] auto whileLive(F fn) const;

  WebviewWindow& parent_;
  windowHost& host_;
  HWND hwnd_ = nullptr;
  std::unique_ptr<Chromium> chromium_;
  // Only on the road without a start-up script; it drives `chromium_` and is closed before the
  // browser goes. Asset requests of the window pass through its tracker's Wrap while it is open.
  std::shared_ptr<internal::requestcancel::windowsRequestCancellation> requestCancellation_;
  bool ignoreDPIChangeResizing_ = false;
  bool isCurrentlyFullscreen_ = false;
  LONG_PTR previousWindowStyle_ = 0;
  LONG_PTR previousWindowExStyle_ = 0;
  WINDOWPLACEMENT previousWindowPlacement_{};
  bool webviewNavigationCompleted_ = false;
  bool monitorScaleDetectionOn_ = false;
  std::string lastNavigatedURL_;
  std::int64_t webviewRecoveryAttempts_ = 0;
  bool webviewRecoveryPending_ = false;
  bool showRequested_ = false;
  std::optional<conc::Timer> visibilityTimeout_;
  // Which timer the posted expiry belongs to: a stopped one's late expiry does nothing.
  std::uint64_t visibilityTimerGeneration_ = 0;
  bool windowShown_ = false;
  bool contentProtectionApplied_ = false;
  bool focusingChromium_ = false;
  bool focusOnHost_ = false;
  internal::debounce::Add moveDebouncer_;
  bool isMinimizing_ = false;
  WPARAM lastSizeWParam_ = 0;
  nonClientHitTestState nonClientHitTest_;
  WPARAM activeNonClientButton_ = 0;
  bool activeNonClientButtonHovered_ = false;
  HCURSOR compositionCursor_ = nullptr;
  UINT lastKnownDPI_ = 0;
  HWND parentHWND_ = nullptr;
  // An icon made from the application's image; the window only borrows it.
  w32::UniqueIcon icon_;
  // The menu bar, built at creation or by setMenu; the window shows it while it is attached
  // (SetMenu). Its model, whose items a replacement that fails gives back to it.
  std::shared_ptr<Win32Menu> menu_;
  std::weak_ptr<Menu> menuModel_;
  // The popup last opened by openContextMenu, until a command of it is processed or it closed
  // without one.
  std::shared_ptr<Win32Menu> currentlyOpenContextMenu_;
  std::uint64_t contextMenuGeneration_ = 0;
  std::unique_ptr<w32::MenuBarTheme> menubarTheme_;
  bool registered_ = false;
  bool gone_ = false;
  // The way in for every closure that may outlive the record, on the main thread or elsewhere.
  std::shared_ptr<nativeLiveness> liveness_ = std::make_shared<nativeLiveness>();
};

template <class F>
auto windowsWebviewWindow::whileLive(F fn) const {
  return [liveness = liveness_, fn = std::move(fn)](auto&&... args) {
    using R = std::invoke_result_t<const F&, decltype(args)...>;
    if (const nativeLiveness::entry inside = liveness->enter()) {
      return fn(std::forward<decltype(args)>(args)...);
    }
    return R();
  };
}

}  // namespace fenro::application
