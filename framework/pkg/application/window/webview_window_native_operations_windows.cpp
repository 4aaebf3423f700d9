// The window's operations: title, size and position, showing and hiding with the deferred reveal
// of the webview, states, focus, z-order, enabling, zoom, content protection, flashing, page
// content and edit commands, modal owners and snap layouts.

#include <fmt/format.h>

#include "framework/pkg/application/screens/screen_windows.hpp"
#include "framework/pkg/application/window/webview_window_native.hpp"
#include "framework/pkg/application/window/webview_window_windows.hpp"
#include "framework/pkg/w32/input_windows.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::application {

namespace {

// How long a shown window waits for its page before the webview is revealed anyway.
constexpr auto kVisibilityTimeout = std::chrono::seconds(3);

// An image in the selection wins over its text and is fetched again as a blob; an empty selection
// leaves the clipboard unchanged.
constexpr std::string_view kCopyScript = R"js((async () => {
  try {
    const selection = window.getSelection();
    if (!selection || selection.rangeCount === 0) return;
    const content = selection.getRangeAt(0).cloneContents();
    const image = content.querySelector && content.querySelector('img');
    if (image) {
      const blob = await (await fetch(image.src)).blob();
      await navigator.clipboard.write([new ClipboardItem({[blob.type]: blob})]);
      return;
    }
    const text = selection.toString();
    if (text) await navigator.clipboard.writeText(text);
  } catch (err) {
    console.error('Failed to copy:', err);
  }
})();)js";

// The first item that holds an image or plain text is inserted and ends the loop, with the image
// preferred within an item. When read() is refused or fails, the text-only readText() is tried.
constexpr std::string_view kPasteScript = R"js((async () => {
  try {
    const items = await navigator.clipboard.read();
    for (const item of items) {
      const image = item.types.find((type) => type.startsWith('image/'));
      if (image) {
        const blob = await item.getType(image);
        const img = '<img src="' + URL.createObjectURL(blob) + '">';
        document.execCommand('insertHTML', false, img);
        return;
      }
      if (item.types.includes('text/plain')) {
        const text = await (await item.getType('text/plain')).text();
        document.execCommand('insertText', false, text);
        return;
      }
    }
  } catch (readErr) {
    try {
      const text = await navigator.clipboard.readText();
      document.execCommand('insertText', false, text);
    } catch (textErr) {
      console.error('Failed to paste:', readErr, textErr);
    }
  }
})();)js";

// Asks the system at each call, so changes made by the user or another program show without any
// tracking here.
bool hasStyle(HWND window, int index, LONG_PTR bit) {
  return (w32::GetWindowLongPtr(window, index) & bit) != 0;
}

}  // namespace

// --- state

bool windowsWebviewWindow::isMinimised() {
  return hasStyle(hwnd_, GWL_STYLE, WS_MINIMIZE);
}
bool windowsWebviewWindow::isMaximised() {
  return hasStyle(hwnd_, GWL_STYLE, WS_MAXIMIZE);
}
bool windowsWebviewWindow::isVisible() {
  return hasStyle(hwnd_, GWL_STYLE, WS_VISIBLE);
}
bool windowsWebviewWindow::isIgnoreMouseEvents() {
  return hasStyle(hwnd_, GWL_EXSTYLE, WS_EX_TRANSPARENT);
}
bool windowsWebviewWindow::isDisabled() {
  return hasStyle(hwnd_, GWL_STYLE, WS_DISABLED);
}
bool windowsWebviewWindow::isAlwaysOnTop() {
  return hasStyle(hwnd_, GWL_EXSTYLE, WS_EX_TOPMOST);
}
bool windowsWebviewWindow::isFocused() {
  return w32::GetForegroundWindow() == hwnd_;
}

Result<std::shared_ptr<Screen>> windowsWebviewWindow::getScreen() {
  return getScreenForWindow(host_.screens(), hwnd_);
}

// --- geometry

std::pair<int, int> windowsWebviewWindow::size() {
  const Rect b = bounds();
  return {static_cast<int>(b.Width), static_cast<int>(b.Height)};
}
int windowsWebviewWindow::width() {
  return size().first;
}
int windowsWebviewWindow::height() {
  return size().second;
}
std::pair<int, int> windowsWebviewWindow::position() {
  const Rect b = bounds();
  return {static_cast<int>(b.X), static_cast<int>(b.Y)};
}

void windowsWebviewWindow::setSize(int width, int height) {
  // Reads the whole rectangle and writes it back, so the position is kept.
  Rect b = bounds();
  b.Width = width;
  b.Height = height;
  setBounds(b);
}

void windowsWebviewWindow::setPosition(int x, int y) {
  Rect b = bounds();
  b.X = x;
  b.Y = y;
  setBounds(b);
}

void windowsWebviewWindow::center() {
  (void)w32::CenterWindow(hwnd_);
}

void windowsWebviewWindow::centerOnScreen(const std::shared_ptr<Screen>& screen) {
  if (!screen) return;
  const Rect b = bounds();
  auto [x, y] = nativewindow::centredInWorkArea(*screen, static_cast<int>(b.Width),
                                                static_cast<int>(b.Height));
  setPosition(x, y);
}

std::pair<int, int> windowsWebviewWindow::relativePosition() {
  auto [x, y] = position();
  Result<std::shared_ptr<Screen>> screen = getScreen();
  // Without a screen the absolute position is returned unchanged, while setRelativePosition then
  // does nothing.
  if (!screen || !*screen) return {x, y};
  return nativewindow::relativeToWorkArea(**screen, x, y);
}

void windowsWebviewWindow::setRelativePosition(int x, int y) {
  Result<std::shared_ptr<Screen>> screen = getScreen();
  if (!screen || !*screen) return;
  auto [ax, ay] = nativewindow::absoluteFromWorkArea(**screen, x, y);
  setPosition(ax, ay);
}

// --- window state

void windowsWebviewWindow::minimise() {
  (void)w32::ShowWindow(hwnd_, SW_MINIMIZE);
}

void windowsWebviewWindow::maximise() {
  (void)w32::ShowWindow(hwnd_, SW_MAXIMIZE);
  // The controller is created asynchronously, so chromium_ may exist before there is anything to
  // focus.
  if (chromium_ && chromium_->GetController() != nullptr) chromium_->Focus();
}

void windowsWebviewWindow::restore() {
  (void)w32::ShowWindow(hwnd_, SW_RESTORE);
  if (chromium_ && chromium_->GetController() != nullptr) chromium_->Focus();
  // Comes after the restore, as the window gets its normal size back only then.
  enforceMinSizeConstraints();
}

void windowsWebviewWindow::unminimise() {
  restore();
}

void windowsWebviewWindow::unmaximise() {
  restore();
  // Posted here rather than in restore(), which unminimise() shares.
  postEvent(events::Windows::WindowUnMaximise);
}

// The flags make the system ignore the four zeros, so only the z-order changes.
void windowsWebviewWindow::setAlwaysOnTop(bool onTop) {
  (void)w32::SetWindowPos(hwnd_, onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                          SWP_NOSIZE | SWP_NOMOVE);
}

void windowsWebviewWindow::setEnabled(bool enabled) {
  (void)w32::EnableWindow(hwnd_, enabled);
}

void windowsWebviewWindow::flash(bool enabled) {
  w32::FlashWindow(hwnd_, enabled);
}

void windowsWebviewWindow::setTitle(const std::string& title) {
  std::string text = title;
  // A Win32 title ends at its first null character; dropping the nulls keeps the text behind them.
  std::erase(text, '\0');
  (void)w32::SetWindowText(hwnd_, text);
}

// --- showing and hiding

void windowsWebviewWindow::stopVisibilityTimer() {
  if (visibilityTimeout_) {
    visibilityTimeout_->Stop();
    visibilityTimeout_.reset();
  }
  // Stop cannot recall a callback that is already queued on the main thread; the new generation
  // makes it return without effect.
  ++visibilityTimerGeneration_;
}

// Shows the frame at once, and the webview with it if a navigation has completed or the options
// carry JS and a controller exists. Otherwise a timer reveals the webview after the timeout, so a
// page that is slow or fails to load does not leave it hidden for good.
void windowsWebviewWindow::show() {
  (void)w32::ShowWindow(hwnd_, SW_SHOW);
  windowShown_ = true;
  showRequested_ = true;
  // After ShowWindow, because updateContentProtection does nothing while the window is invisible.
  updateContentProtection();
  const bool hasController = chromium_ && chromium_->GetController() != nullptr;
  if (webviewNavigationCompleted_ || (!options().JS.empty() && hasController)) {
    setControllerVisible(true);
    stopVisibilityTimer();
    return;
  }
  // A second show() during the wait keeps the running timer, so it does not extend the three
  // seconds.
  if (visibilityTimeout_) return;
  const std::uint64_t generation = ++visibilityTimerGeneration_;
  visibilityTimeout_ = conc::AfterFunc(kVisibilityTimeout, [this, host = &host_, generation] {
    InvokeAsync(host->mainThread(), whileLive([this, generation] {
                  // A timer stopped or replaced since then carries an older number: started as 5
                  // and stopped, which makes the count 6, its callback leaves here.
                  if (generation != visibilityTimerGeneration_) return;
                  // Navigation may have completed during the wait. The timer is cleared either
                  // way, so a later show() can start a new one.
                  if (!webviewNavigationCompleted_) setControllerVisible(true);
                  visibilityTimeout_.reset();
                }));
  });
}

void windowsWebviewWindow::hide() {
  (void)w32::ShowWindow(hwnd_, SW_HIDE);
  windowShown_ = false;
  showRequested_ = false;
  setControllerVisible(false);
  // Otherwise a running timer would reveal the webview of a hidden window.
  stopVisibilityTimer();
}

void windowsWebviewWindow::focus() {
  (void)w32::SetForegroundWindow(hwnd_);
  // A window disabled behind its modal may be asked to the foreground, but its webview takes no
  // focus.
  if (isDisabled()) return;
  if (isMinimised()) restore();
  if (chromium_ && chromium_->GetController() != nullptr) {
    // Set for the length of the Focus call alone, so code that runs inside it can tell this focus
    // change from others.
    focusingChromium_ = true;
    chromium_->Focus();
    focusingChromium_ = false;
  }
}

void windowsWebviewWindow::setContentProtection(bool enabled) {
  // Stored first: a hidden window skips the system call below and picks the option up in its next
  // show().
  parent_.updateOptions([&](WebviewWindowOptions& o) { o.ContentProtectionEnabled = enabled; });
  updateContentProtection();
}

void windowsWebviewWindow::updateContentProtection() {
  if (hwnd_ == nullptr || !isVisible()) return;
  const bool enabled = options().ContentProtectionEnabled;
  const std::uint32_t affinity = enabled ? w32::kAffinityExcludeFromCapture : 0;
  if (Result<> set = w32::SetWindowDisplayAffinity(hwnd_, affinity); !set) {
    host_.warning("SetWindowDisplayAffinity failed: window={}, affinity={}", parent_.ID(),
                  affinity);
    return;
  }
  // Reached on success alone, so the field tells what the system accepted and not what was asked
  // for.
  contentProtectionApplied_ = enabled;
}

// --- modal owners

void windowsWebviewWindow::attachModal(WebviewWindow& other) {
  // The modal must already run and have a window. Otherwise this window stays enabled, as
  // disabling it without a visible modal would lock the user out.
  if (!other.isLive()) return;
  auto* native = dynamic_cast<windowsWebviewWindow*>(other.impl());
  if (native == nullptr || native->hwnd_ == nullptr) return;
  (void)w32::SetWindowLongPtr(native->hwnd_, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(hwnd_));
  // The owner is set before the modal is shown, since the system keeps an owned window above its
  // owner. Nothing in attachModal enables this window again.
  native->parentHWND_ = hwnd_;
  (void)w32::EnableWindow(hwnd_, false);
  (void)w32::ShowWindow(native->hwnd_, SW_SHOW);
  (void)w32::SetForegroundWindow(native->hwnd_);
  (void)w32::BringWindowToTop(native->hwnd_);
}

void windowsWebviewWindow::snapAssist() {
  // Win+Z opens the snap layouts. The keys enter the system's input, so they act on the foreground
  // window; the releases follow in reverse order, so neither key stays down.
  w32::KeybdEvent(VK_LWIN, 0, 0, 0);
  w32::KeybdEvent('Z', 0, 0, 0);
  w32::KeybdEvent('Z', 0, KEYEVENTF_KEYUP, 0);
  w32::KeybdEvent(VK_LWIN, 0, KEYEVENTF_KEYUP, 0);
}

// --- zoom

double windowsWebviewWindow::getZoom() {
  // -1 means no answer; zoomIn and zoomOut test for it and then leave the zoom alone.
  if (!chromium_ || chromium_->GetController() == nullptr) return -1;
  Result<double> factor = chromium_->GetController()->GetZoomFactor();
  return factor ? *factor : -1;
}

void windowsWebviewWindow::setZoom(double factor) {
  if (chromium_) chromium_->PutZoomFactor(nativewindow::clampedZoom(factor));
}

void windowsWebviewWindow::zoomIn() {
  if (const double current = getZoom(); current != -1) setZoom(nativewindow::zoomedIn(current));
}

void windowsWebviewWindow::zoomOut() {
  if (const double current = getZoom(); current != -1) setZoom(nativewindow::zoomedOut(current));
}

void windowsWebviewWindow::zoomReset() {
  setZoom(1);
}

// --- page content

void windowsWebviewWindow::setURL(const std::string& url) {
  if (!chromium_) return;
  // With no JS option, show() waits for the new page again.
  webviewNavigationCompleted_ = false;
  lastNavigatedURL_ = url;
  chromium_->Navigate(url);
}

void windowsWebviewWindow::setHTML(const std::string& html) {
  // The text becomes a script literal, so quotes and line breaks in it cannot end the statement
  // early.
  execJS(fmt::format("document.documentElement.innerHTML = {};",
                     nativewindow::quotedScriptText(html)));
}

void windowsWebviewWindow::reload() {
  execJS("window.location.reload();");
}

Result<> windowsWebviewWindow::print() {
  execJS("window.print();");
  return {};
}

void windowsWebviewWindow::cut() {
  execJS("document.execCommand('cut')");
}
void windowsWebviewWindow::copy() {
  execJS(std::string(kCopyScript));
}
void windowsWebviewWindow::paste() {
  execJS(std::string(kPasteScript));
}
void windowsWebviewWindow::selectAll() {
  execJS("document.execCommand('selectAll')");
}
void windowsWebviewWindow::undo() {
  execJS("document.execCommand('undo')");
}
void windowsWebviewWindow::redo() {
  execJS("document.execCommand('redo')");
}
void windowsWebviewWindow::delete_() {
  execJS("document.execCommand('delete')");
}

}  // namespace fenro::application
