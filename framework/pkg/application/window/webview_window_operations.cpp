// The public operations of a webview window: setters store the option and then apply it, commands
// and getters ask the native half on the main thread, and the size limits are kept consistent.

#include <algorithm>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <utility>

#include "framework/internal/assetserver/start_url.hpp"
#include "framework/pkg/application/keys/accelerator.hpp"
#include "framework/pkg/application/menu/menu.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::application {

namespace {

// Runs `fn` on the main thread and waits. Without a main-thread loop nothing native can run, so
// the steps of `fn` that only store options are taken here instead of being lost.
template <class F>
void onMainThread(windowHost* host, F&& fn) {
  // fn is passed on, not moved, so it can still be called below. A false answer has to mean that
  // fn did not run, or a toggle would flip twice.
  if (host != nullptr && InvokeSync(host->mainThread(), fn)) return;
  fn();
}

enum class sizeLimit { minimum, maximum };

// A limit of 0 (or below) on a side leaves that side free.
int bounded(sizeLimit kind, int current, int limit) {
  if (limit <= 0) return current;
  // A minimum lifts and a maximum caps: with a limit of 400, 300 becomes 400 for a minimum and
  // stays 300 for a maximum.
  return kind == sizeLimit::minimum ? std::max(current, limit) : std::min(current, limit);
}

// Shared by SetMinSize and SetMaxSize. The limit is stored at once without a host or native half,
// on the main thread otherwise, or at the end when that call could not be made. The lambda works
// on references to locals, which holds because InvokeSync waits.
void setSizeLimit(WebviewWindow& window, sizeLimit kind, int width, int height) {
  auto store = [&] {
    window.updateOptions([&](WebviewWindowOptions& o) {
      if (kind == sizeLimit::minimum) {
        o.MinWidth = width;
        o.MinHeight = height;
      } else {
        o.MaxWidth = width;
        o.MaxHeight = height;
      }
    });
  };
  windowHost* host = window.host();
  webviewWindowImpl* native = window.impl();
  if (host == nullptr || native == nullptr) {
    store();
    return;
  }
  // Reading the size, resizing and setting the limit happen together, so no other size step of
  // the window comes in between.
  auto done = InvokeSync(host->mainThread(), [&] {
    store();
    // A window that does not run yet is not resized, but its native half still gets the limit
    // below.
    if (window.isLive()) {
      const std::pair<int, int> current = native->size();
      const int newWidth = bounded(kind, current.first, width);
      const int newHeight = bounded(kind, current.second, height);
      // Resizes just when a side breaks the limit: a new minimum of 400 x 300 on a 500 x 200
      // window gives 500 x 300.
      if (newWidth != current.first || newHeight != current.second) {
        // Keeps the stored size equal to the one the window is about to take.
        window.updateOptions([&](WebviewWindowOptions& o) {
          o.Width = newWidth;
          o.Height = newHeight;
        });
        native->setSize(newWidth, newHeight);
      }
    }
    if (kind == sizeLimit::minimum) {
      native->setMinSize(width, height);
    } else {
      native->setMaxSize(width, height);
    }
  });
  if (!done) store();
}

}  // namespace

// --- setters: the option is always stored; the native half applies it when it exists

WebviewWindow& WebviewWindow::SetTitle(const std::string& title) {
  // The option is written before the native half is asked, so one created in between still finds
  // the new title.
  updateOptions([&](WebviewWindowOptions& o) { o.Title = title; });
  // Captures by reference, so the call has to finish before this method returns.
  whenNativeExists([&](webviewWindowImpl& native) { native.setTitle(title); });
  return *this;
}

WebviewWindow& WebviewWindow::SetAlwaysOnTop(bool onTop) {
  updateOptions([&](WebviewWindowOptions& o) { o.AlwaysOnTop = onTop; });
  whenNativeExists([&](webviewWindowImpl& native) { native.setAlwaysOnTop(onTop); });
  return *this;
}

WebviewWindow& WebviewWindow::SetResizable(bool resizable) {
  // Stored the other way round; Resizable() turns it back.
  updateOptions([&](WebviewWindowOptions& o) { o.DisableResize = !resizable; });
  whenNativeExists([&](webviewWindowImpl& native) { native.setResizable(resizable); });
  return *this;
}

WebviewWindow& WebviewWindow::SetFrameless(bool frameless) {
  updateOptions([&](WebviewWindowOptions& o) { o.Frameless = frameless; });
  whenNativeExists([&](webviewWindowImpl& native) { native.setFrameless(frameless); });
  return *this;
}

WebviewWindow& WebviewWindow::SetBackgroundColour(RGBA colour) {
  updateOptions([&](WebviewWindowOptions& o) { o.BackgroundColour = colour; });
  whenNativeExists([&](webviewWindowImpl& native) { native.setBackgroundColour(colour); });
  return *this;
}

WebviewWindow& WebviewWindow::SetZoom(double factor) {
  // The factor is stored as given; the Windows half raises anything below 1 to 1 when it applies
  // it.
  updateOptions([&](WebviewWindowOptions& o) { o.Zoom = factor; });
  whenNativeExists([&](webviewWindowImpl& native) { native.setZoom(factor); });
  return *this;
}

WebviewWindow& WebviewWindow::SetHTML(const std::string& html) {
  updateOptions([&](WebviewWindowOptions& o) { o.HTML = html; });
  whenNativeExists([&](webviewWindowImpl& native) { native.setHTML(html); });
  return *this;
}

WebviewWindow& WebviewWindow::SetURL(const std::string& url) {
  Result<std::string> resolved = internal::assetserver::GetStartURL(url);
  // An address that does not parse would leave the window navigating to nothing: it stays where
  // it is and the failure is reported.
  if (!resolved) {
    Error(resolved.error());
    return *this;
  }
  // Option and native half both take the resolved address, not the text passed in.
  updateOptions([&](WebviewWindowOptions& o) { o.URL = *resolved; });
  whenNativeExists([&](webviewWindowImpl& native) { native.setURL(*resolved); });
  return *this;
}

WebviewWindow& WebviewWindow::SetMinimiseButtonState(ButtonState state) {
  updateOptions([&](WebviewWindowOptions& o) { o.MinimiseButtonState = state; });
  whenNativeExists([&](webviewWindowImpl& native) { native.setMinimiseButtonState(state); });
  return *this;
}

WebviewWindow& WebviewWindow::SetMaximiseButtonState(ButtonState state) {
  updateOptions([&](WebviewWindowOptions& o) { o.MaximiseButtonState = state; });
  whenNativeExists([&](webviewWindowImpl& native) { native.setMaximiseButtonState(state); });
  return *this;
}

WebviewWindow& WebviewWindow::SetCloseButtonState(ButtonState state) {
  updateOptions([&](WebviewWindowOptions& o) { o.CloseButtonState = state; });
  whenNativeExists([&](webviewWindowImpl& native) { native.setCloseButtonState(state); });
  return *this;
}

void WebviewWindow::SetMenu(const std::shared_ptr<Menu>& menu) {
  updateOptions([&](WebviewWindowOptions& o) { o.Windows.Menu = menu; });
  whenNativeExists([&](webviewWindowImpl& native) { native.setMenu(menu); });
}

WebviewWindow& WebviewWindow::SetFullscreenButtonState(ButtonState state) {
  updateOptions([&](WebviewWindowOptions& o) { o.FullscreenButtonState = state; });
  whenNativeExists([&](webviewWindowImpl& native) { native.setFullscreenButtonState(state); });
  return *this;
}

WebviewWindow& WebviewWindow::SetRelativePosition(int x, int y) {
  updateOptions([&](WebviewWindowOptions& o) {
    o.X = x;
    o.Y = y;
  });
  whenNativeExists([&](webviewWindowImpl& native) { native.setRelativePosition(x, y); });
  return *this;
}

WebviewWindow& WebviewWindow::SetIgnoreMouseEvents(bool ignore) {
  updateOptions([&](WebviewWindowOptions& o) { o.IgnoreMouseEvents = ignore; });
  // Applied to a running window; before that the stored option takes part in the style chosen at
  // creation.
  whenLive([&](webviewWindowImpl& native) { native.setIgnoreMouseEvents(ignore); });
  return *this;
}

WebviewWindow& WebviewWindow::SetScreen(const std::shared_ptr<Screen>& screen) {
  // Null changes nothing, so a screen chosen earlier stays.
  if (!screen) return *this;
  updateOptions([&](WebviewWindowOptions& o) { o.Screen = screen; });
  whenLive([&](webviewWindowImpl& native) { native.centerOnScreen(screen); });
  return *this;
}

WebviewWindow& WebviewWindow::SetContentProtection(bool enabled) {
  // Once the native half exists it keeps the option itself, in step with what it applied.
  if (impl() == nullptr) {
    updateOptions([&](WebviewWindowOptions& o) { o.ContentProtectionEnabled = enabled; });
  }
  whenNativeExists([&](webviewWindowImpl& native) { native.setContentProtection(enabled); });
  return *this;
}

WebviewWindow& WebviewWindow::Hide() {
  updateOptions([](WebviewWindowOptions& o) { o.Hidden = true; });
  whenNativeExists([](webviewWindowImpl& native) { native.hide(); });
  return *this;
}

WebviewWindow& WebviewWindow::Show() {
  windowHost* host = host_;
  // Before the platform has started the call has no effect, not even on the Hidden option.
  if (host == nullptr || !host->platformStarted()) return *this;
  if (!isLive()) {
    // The native half shows the window itself once it runs, unless Hidden is set.
    (void)InvokeSync(host->mainThread(), [this] { Run(); });
    return *this;
  }
  updateOptions([](WebviewWindowOptions& o) { o.Hidden = false; });
  whenLive([](webviewWindowImpl& native) { native.show(); });
  return *this;
}

// --- size and size limits

WebviewWindow& WebviewWindow::SetSize(int width, int height) {
  // A fullscreen window keeps its size; neither the option nor the limits change.
  if (IsFullscreen()) return *this;
  int minWidth = 0;
  int minHeight = 0;
  int maxWidth = 0;
  int maxHeight = 0;
  // The new size goes in and the limits come out in one call, so they belong to the same state of
  // the options.
  updateOptions([&](WebviewWindowOptions& o) {
    o.Width = width;
    o.Height = height;
    minWidth = o.MinWidth;
    minHeight = o.MinHeight;
    maxWidth = o.MaxWidth;
    maxHeight = o.MaxHeight;
  });
  // The limits follow the new size, so they never undo it.
  if (maxWidth > 0 && maxWidth < width) maxWidth = width;
  if (maxHeight > 0 && maxHeight < height) maxHeight = height;
  // With a maximum of 800, a width of 1000 has raised it to 1000. A side without a limit stays 0
  // and free; with no limit on either side the call is skipped.
  if (maxWidth > 0 || maxHeight > 0) SetMaxSize(maxWidth, maxHeight);
  // The same downwards: a minimum of 400 drops to 300 for a width of 300.
  if (minWidth > 0 && minWidth > width) minWidth = width;
  if (minHeight > 0 && minHeight > height) minHeight = height;
  if (minWidth > 0 || minHeight > 0) SetMinSize(minWidth, minHeight);
  // Last, because SetMaxSize and SetMinSize may resize the window from its present size to fit a
  // limit.
  whenNativeExists([&](webviewWindowImpl& native) { native.setSize(width, height); });
  return *this;
}

WebviewWindow& WebviewWindow::SetMinSize(int width, int height) {
  setSizeLimit(*this, sizeLimit::minimum, width, height);
  return *this;
}

WebviewWindow& WebviewWindow::SetMaxSize(int width, int height) {
  setSizeLimit(*this, sizeLimit::maximum, width, height);
  return *this;
}

void WebviewWindow::DisableSizeConstraints() {
  whenLive([this](webviewWindowImpl& native) {
    auto limits = readOptions([](const WebviewWindowOptions& o) {
      return std::tuple(o.MinWidth, o.MinHeight, o.MaxWidth, o.MaxHeight);
    });
    auto [minWidth, minHeight, maxWidth, maxHeight] = limits;
    // The native half zeroes the options it is given, so a second lift must not save those.
    if (!constraintsSaved_) {
      savedMinWidth_ = minWidth;
      savedMinHeight_ = minHeight;
      savedMaxWidth_ = maxWidth;
      savedMaxHeight_ = maxHeight;
      constraintsSaved_ = true;
    }
    if (minWidth > 0 || minHeight > 0) native.setMinSize(0, 0);
    if (maxWidth > 0 || maxHeight > 0) native.setMaxSize(0, 0);
  });
}

void WebviewWindow::EnableSizeConstraints() {
  // Puts saved limits back, if a lift saved any, and then applies whatever the options hold, so a
  // window whose limits were not lifted has them applied again.
  whenLive([this](webviewWindowImpl&) {
    if (constraintsSaved_) {
      updateOptions([this](WebviewWindowOptions& o) {
        o.MinWidth = savedMinWidth_;
        o.MinHeight = savedMinHeight_;
        o.MaxWidth = savedMaxWidth_;
        o.MaxHeight = savedMaxHeight_;
      });
      // Lets the next DisableSizeConstraints save fresh values.
      constraintsSaved_ = false;
    }
    // Read after the restore above; before it the options may hold zeros.
    auto limits = readOptions([](const WebviewWindowOptions& o) {
      return std::tuple(o.MinWidth, o.MinHeight, o.MaxWidth, o.MaxHeight);
    });
    auto [minWidth, minHeight, maxWidth, maxHeight] = limits;
    // SetMinSize and SetMaxSize also bring the present size within the limits, so a window that is
    // too small grows here.
    if (minWidth > 0 || minHeight > 0) SetMinSize(minWidth, minHeight);
    if (maxWidth > 0 || maxHeight > 0) SetMaxSize(maxWidth, maxHeight);
  });
}

// --- window states; before the window runs they choose how it starts

WebviewWindow& WebviewWindow::Minimise() {
  if (!isLive()) {
    // The start states share one option, so the last call before the window runs wins: Minimise
    // and then Maximise starts it maximised.
    updateOptions([](WebviewWindowOptions& o) { o.StartState = WindowStates::Minimised; });
    return *this;
  }
  whenLive([](webviewWindowImpl& native) {
    if (!native.isMinimised()) native.minimise();
  });
  return *this;
}

WebviewWindow& WebviewWindow::Maximise() {
  if (!isLive()) {
    updateOptions([](WebviewWindowOptions& o) { o.StartState = WindowStates::Maximised; });
    return *this;
  }
  // A window with a maximum size can still fill the screen.
  whenLive([this](webviewWindowImpl& native) {
    // Checked first, so a repeated call does not lift limits set since.
    if (native.isMaximised()) return;
    // Before maximise(), as the maximum size would otherwise cap it.
    DisableSizeConstraints();
    native.maximise();
  });
  return *this;
}

WebviewWindow& WebviewWindow::Fullscreen() {
  if (!isLive()) {
    updateOptions([](WebviewWindowOptions& o) { o.StartState = WindowStates::Fullscreen; });
    return *this;
  }
  whenLive([this](webviewWindowImpl& native) {
    if (native.isFullscreen()) return;
    // Lifted first as in Maximise; when that already lifted them, the limits saved then are kept.
    DisableSizeConstraints();
    native.fullscreen();
  });
  return *this;
}

void WebviewWindow::UnMinimise() {
  whenLive([](webviewWindowImpl& native) {
    if (native.isMinimised()) native.unminimise();
  });
}

void WebviewWindow::UnMaximise() {
  whenLive([this](webviewWindowImpl& native) {
    // The limits come back when the window really leaves the maximised state; a stray call leaves
    // a lift alone.
    if (!native.isMaximised()) return;
    EnableSizeConstraints();
    native.unmaximise();
  });
}

void WebviewWindow::UnFullscreen() {
  whenLive([this](webviewWindowImpl& native) {
    if (!native.isFullscreen()) return;
    EnableSizeConstraints();
    native.unfullscreen();
  });
}

void WebviewWindow::Restore() {
  // One step back: a minimised fullscreen window comes back fullscreen.
  whenLive([this](webviewWindowImpl& native) {
    // The order sets the priority: minimised, then fullscreen, then maximised, with one state
    // undone per call. The methods called check the state again themselves.
    if (native.isMinimised()) {
      UnMinimise();
    } else if (native.isFullscreen()) {
      UnFullscreen();
    } else if (native.isMaximised()) {
      UnMaximise();
    }
  });
}

void WebviewWindow::ToggleFullscreen() {
  // Asking and switching happen in one main-thread step, so two toggles do not act on the same
  // reading.
  onMainThread(host_, [this] {
    // A window that does not run answers false, so the toggle then picks fullscreen as its start
    // state.
    if (IsFullscreen()) {
      UnFullscreen();
    } else {
      Fullscreen();
    }
  });
}

void WebviewWindow::ToggleMaximise() {
  onMainThread(host_, [this] {
    if (IsMaximised()) {
      UnMaximise();
    } else {
      Maximise();
    }
  });
}

void WebviewWindow::ToggleFrameless() {
  onMainThread(host_, [this] {
    // Works from the stored option, so it also flips a window without a native half.
    SetFrameless(!readOptions([](const WebviewWindowOptions& o) { return o.Frameless; }));
  });
}

// --- commands of a live window

void WebviewWindow::Center() {
  if (!isLive()) {
    // Before the window runs, centring is a matter of where it starts.
    updateOptions([](WebviewWindowOptions& o) { o.InitialPosition = WindowCentered; });
    return;
  }
  whenLive([](webviewWindowImpl& native) { native.center(); });
}

void WebviewWindow::Close() {
  windowHost* host = host_;
  if (host == nullptr) return;
  // The same path as the close button: the close listener decides and tears down.
  InvokeAsync(host->mainThread(), [weak = weak_from_this()] {
    // The task may run after the window is gone; a weak pointer lets it find that out without
    // keeping the window alive. Close does not wait for the task, so its return does not mean the
    // window is closed.
    if (auto self = weak.lock()) self->postWindowEvent(events::Common::WindowClosing);
  });
}

void WebviewWindow::SetPosition(int x, int y) {
  // Not stored: before the window runs the position is dropped, unlike that of
  // SetRelativePosition.
  whenLive([&](webviewWindowImpl& native) { native.setPosition(x, y); });
}

void WebviewWindow::SetBounds(const Rect& bounds) {
  whenLive([&](webviewWindowImpl& native) { native.setBounds(bounds); });
}

void WebviewWindow::SetPhysicalBounds(const Rect& bounds) {
  whenLive([&](webviewWindowImpl& native) { native.setPhysicalBounds(bounds); });
}

void WebviewWindow::Focus() {
  whenLive([](webviewWindowImpl& native) { native.focus(); });
}

void WebviewWindow::Flash(bool enabled) {
  whenLive([&](webviewWindowImpl& native) { native.flash(enabled); });
}

void WebviewWindow::SetEnabled(bool enabled) {
  whenLive([&](webviewWindowImpl& native) { native.setEnabled(enabled); });
}

void WebviewWindow::AttachModal(const std::shared_ptr<Window>& other) {
  // Other kinds of window and null are ignored. The shared pointer keeps the modal alive during
  // the call.
  auto modal = std::dynamic_pointer_cast<WebviewWindow>(other);
  if (!modal) return;
  whenLive([&](webviewWindowImpl& native) { native.attachModal(*modal); });
}

void WebviewWindow::Reload() {
  whenLive([](webviewWindowImpl& native) { native.reload(); });
}

void WebviewWindow::ForceReload() {
  whenLive([](webviewWindowImpl& native) { native.forceReload(); });
}

void WebviewWindow::Zoom() {
  whenLive([](webviewWindowImpl& native) { native.zoom(); });
}

void WebviewWindow::ZoomIn() {
  whenLive([](webviewWindowImpl& native) { native.zoomIn(); });
}

void WebviewWindow::ZoomOut() {
  whenLive([](webviewWindowImpl& native) { native.zoomOut(); });
}

WebviewWindow& WebviewWindow::ZoomReset() {
  // The stored Zoom option keeps its value, unlike with SetZoom(1).
  whenNativeExists([](webviewWindowImpl& native) { native.zoomReset(); });
  return *this;
}

void WebviewWindow::OpenDevTools() {
  whenLive([](webviewWindowImpl& native) { native.openDevTools(); });
}

Result<> WebviewWindow::Print() {
  // A window that does not run reports success without printing.
  return whenLive(Result<>{}, [](webviewWindowImpl& native) { return native.print(); });
}

void WebviewWindow::SnapAssist() {
  whenLive([](webviewWindowImpl& native) { native.snapAssist(); });
}

void WebviewWindow::ShowMenuBar() {
  whenLive([](webviewWindowImpl& native) { native.showMenuBar(); });
}

void WebviewWindow::HideMenuBar() {
  whenLive([](webviewWindowImpl& native) { native.hideMenuBar(); });
}

void WebviewWindow::ToggleMenuBar() {
  whenLive([](webviewWindowImpl& native) { native.toggleMenuBar(); });
}

void WebviewWindow::HandleKeyEvent(const std::string& acceleratorString) {
  whenLive([&](webviewWindowImpl& native) { native.handleKeyEvent(acceleratorString); });
}

// The edit roles of menus call these on their own task; they do not hop to the main thread.

void WebviewWindow::cut() {
  // The native half is read once into a local, so the null test and the call use the same pointer.
  // The other edit commands do the same.
  if (webviewWindowImpl* native = impl(); native != nullptr && !isDestroyed()) native->cut();
}

void WebviewWindow::copy() {
  if (webviewWindowImpl* native = impl(); native != nullptr && !isDestroyed()) native->copy();
}

void WebviewWindow::paste() {
  if (webviewWindowImpl* native = impl(); native != nullptr && !isDestroyed()) native->paste();
}

void WebviewWindow::selectAll() {
  if (webviewWindowImpl* native = impl(); native != nullptr && !isDestroyed()) {
    native->selectAll();
  }
}

void WebviewWindow::undo() {
  if (webviewWindowImpl* native = impl(); native != nullptr && !isDestroyed()) native->undo();
}

void WebviewWindow::delete_() {
  if (webviewWindowImpl* native = impl(); native != nullptr && !isDestroyed()) native->delete_();
}

void WebviewWindow::redo() {
  if (webviewWindowImpl* native = impl(); native != nullptr && !isDestroyed()) native->redo();
}

void* WebviewWindow::NativeWindow() {
  webviewWindowImpl* native = impl();
  // The handle belongs to the native window and means nothing once that is destroyed, so it is not
  // handed out then.
  if (native == nullptr || isDestroyed()) return nullptr;
  return native->nativeWindow();
}

// --- getters: the native answer while live, else the zero value

Rect WebviewWindow::Bounds() {
  return whenLive(Rect{}, [](webviewWindowImpl& native) { return native.bounds(); });
}

Rect WebviewWindow::PhysicalBounds() {
  return whenLive(Rect{}, [](webviewWindowImpl& native) { return native.physicalBounds(); });
}

std::pair<int, int> WebviewWindow::Position() {
  return whenLive(std::pair(0, 0), [](webviewWindowImpl& native) { return native.position(); });
}

std::pair<int, int> WebviewWindow::RelativePosition() {
  return whenLive(std::pair(0, 0),
                  [](webviewWindowImpl& native) { return native.relativePosition(); });
}

std::pair<int, int> WebviewWindow::Size() {
  return whenLive(std::pair(0, 0), [](webviewWindowImpl& native) { return native.size(); });
}

int WebviewWindow::Width() {
  return whenLive(0, [](webviewWindowImpl& native) { return native.width(); });
}

int WebviewWindow::Height() {
  return whenLive(0, [](webviewWindowImpl& native) { return native.height(); });
}

bool WebviewWindow::IsMinimised() {
  return whenLive(false, [](webviewWindowImpl& native) { return native.isMinimised(); });
}

bool WebviewWindow::IsMaximised() {
  return whenLive(false, [](webviewWindowImpl& native) { return native.isMaximised(); });
}

bool WebviewWindow::IsFullscreen() {
  return whenLive(false, [](webviewWindowImpl& native) { return native.isFullscreen(); });
}

bool WebviewWindow::IsVisible() {
  return whenLive(false, [](webviewWindowImpl& native) { return native.isVisible(); });
}

bool WebviewWindow::IsFocused() {
  return whenLive(false, [](webviewWindowImpl& native) { return native.isFocused(); });
}

bool WebviewWindow::IsIgnoreMouseEvents() {
  return whenLive(false, [](webviewWindowImpl& native) { return native.isIgnoreMouseEvents(); });
}

bool WebviewWindow::IsDisabled() {
  return whenLive(false, [](webviewWindowImpl& native) { return native.isDisabled(); });
}

bool WebviewWindow::IsAlwaysOnTop() {
  return whenLive(false, [](webviewWindowImpl& native) { return native.isAlwaysOnTop(); });
}

Result<std::shared_ptr<Screen>> WebviewWindow::GetScreen() {
  // A window that does not run gives a successful result with a null screen, so callers have to
  // test both, as relativePosition does in the Windows half.
  return whenLive(Result<std::shared_ptr<Screen>>(nullptr),
                  [](webviewWindowImpl& native) { return native.getScreen(); });
}

double WebviewWindow::GetZoom() {
  // 1.0 is the answer without a native half; the Windows one gives -1 while its webview has no
  // controller or cannot tell.
  return whenNativeExists(1.0, [](webviewWindowImpl& native) { return native.getZoom(); });
}

LRTB WebviewWindow::GetBorderSizes() {
  return whenNativeExists(LRTB{},
                          [](webviewWindowImpl& native) { return native.getBorderSizes(); });
}

bool WebviewWindow::Resizable() {
  return !readOptions([](const WebviewWindowOptions& o) { return o.DisableResize; });
}

// --- key bindings

WebviewWindow& WebviewWindow::RegisterKeyBinding(const std::string& acceleratorText,
                                                 windowKeyBindingCallback callback) {
  // Parsed before anything is locked or stored, so a bad text leaves the bindings as they were.
  auto parsed = parseAccelerator(acceleratorText);
  if (!parsed) {
    if (windowHost* host = host_) {
      host->handleError(errs::Wrapf(parsed.error(), "invalid keybinding"));
    }
    return *this;
  }
  std::unique_lock guard(keyBindingsLock_);
  // The map is made with the first binding. Its keys are the parsed accelerator's text and not the
  // caller's, so spellings that parse alike share an entry and the later callback replaces the
  // earlier; keyBindingText builds its texts with the same String().
  if (!keyBindings_) keyBindings_.emplace();
  (*keyBindings_)[parsed->String()] = std::move(callback);
  return *this;
}

void WebviewWindow::addMenuBinding(const std::string& acceleratorString,
                                   const std::shared_ptr<MenuItem>& item) {
  std::unique_lock guard(menuBindingsLock_);
  // Held weakly, so a binding does not keep a menu item alive. The text is used as given: it has
  // to be in the form processKeyBinding will look up.
  menuBindings_[acceleratorString] = item;
}

void WebviewWindow::removeMenuBinding(const std::string& acceleratorString) {
  std::unique_lock guard(menuBindingsLock_);
  // Empties the entry instead of erasing it; the lookup treats an empty entry like none and goes
  // on to the key bindings.
  menuBindings_[acceleratorString].reset();
}

// Tries the menu items, then this window's key bindings, then the application's, and stops at the
// first that takes the key. For the first two, true means a handler was called or started, not
// that it succeeded. A menu item is called directly, a window callback on a task of its own.
bool WebviewWindow::processKeyBinding(const std::string& acceleratorString) {
  std::shared_ptr<MenuItem> menuItem;
  {
    std::shared_lock guard(menuBindingsLock_);
    if (auto it = menuBindings_.find(acceleratorString); it != menuBindings_.end()) {
      // Null when the item is gone or its binding was removed.
      menuItem = it->second.lock();
    }
  }
  if (menuItem) {
    // Outside the lock, so the click may add or remove menu bindings without a deadlock.
    menuItem->handleClick();
    return true;
  }
  windowKeyBindingCallback callback;
  {
    std::shared_lock guard(keyBindingsLock_);
    if (keyBindings_) {
      if (auto it = keyBindings_->find(acceleratorString); it != keyBindings_->end()) {
        // A copy, so the callback stays usable when the binding is replaced while it runs.
        callback = it->second;
      }
    }
  }
  // The spawned task holds this pointer, which keeps the window alive until the callback returns.
  std::shared_ptr<Window> self = weak_from_this().lock();
  if (callback) {
    // On a task of its own, so the callback may use any operation of the window.
    conc::Spawn(
        [callback = std::move(callback), self] { panics::Protect([&] { callback(self); }); });
    return true;
  }
  // The window's lock is already released: an application binding may bind keys of this window.
  windowHost* host = host_;
  if (host == nullptr) return false;
  return host->processKeyBinding(acceleratorString, self);
}

}  // namespace fenro::application
