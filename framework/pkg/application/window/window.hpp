#pragma once

// What the application object needs of a window and of a tray. The webview window and the system
// tray implement these; the application keeps them only through these interfaces.

#include <fmt/format.h>

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/pkg/application/events/custom_event.hpp"
#include "framework/pkg/application/window/webview_window_options.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/events/events.hpp"
#include "framework/pkg/logging/value.hpp"

namespace fenro::application {

// Where a page message came from.
struct OriginInfo {
  std::string Origin;     // the document that posted the message
  std::string TopOrigin;  // the window's top-level document at that moment
  bool IsMainFrame = false;
};

// The page element under a file drop.
struct DropTargetDetails {
  std::int64_t X = 0;
  std::int64_t Y = 0;
  std::string ElementID;
  std::vector<std::string> ClassList;
  std::map<std::string, std::string> Attributes;
};

// Something started once the application runs (windows and trays).
class runnable {
 public:
  virtual ~runnable() = default;
  virtual void Run() = 0;
};

// What a window event carries: an absent map reads as empty; an accessor gives nothing when its
// key is missing or holds another type.
class WindowEventContext {
 public:
  WindowEventContext() = default;
  explicit WindowEventContext(std::map<std::string, std::any> data) : data_(std::move(data)) {}

  [[nodiscard]] std::vector<std::string> DroppedFiles() const;
  [[nodiscard]] std::optional<application::DropTargetDetails> DropTargetDetails() const;

 private:
  std::map<std::string, std::any> data_;
};

// One occurrence of a window event, shared by its hooks and listeners.
class WindowEvent {
 public:
  explicit WindowEvent(std::shared_ptr<WindowEventContext> ctx = nullptr) : ctx_(std::move(ctx)) {}

  // Null for events without a context.
  [[nodiscard]] const std::shared_ptr<WindowEventContext>& Context() const { return ctx_; }
  void Cancel() { cancelled_.store(true); }
  [[nodiscard]] bool IsCancelled() const { return cancelled_.load(); }

 private:
  std::shared_ptr<WindowEventContext> ctx_;
  std::atomic<bool> cancelled_{false};
};

using WindowEventCallback = std::function<void(const std::shared_ptr<WindowEvent>&)>;
// Removes a registration; a second call does nothing.
using WindowRemover = std::function<void()>;

// A top-level window hosting one page. WebviewWindow is the one implementation; the application,
// the page bridge, the shell and the client hold windows through this interface. Operations that
// change the window return it, so calls can be chained.
class Window : public runnable {
 public:
  virtual void AttachModal(const std::shared_ptr<Window>& other) = 0;
  [[nodiscard]] virtual Rect Bounds() = 0;
  virtual void Center() = 0;
  // Only queues the window's closing event.
  virtual void Close() = 0;
  virtual void DisableSizeConstraints() = 0;
  // Queues the custom event to the window's page.
  virtual void DispatchFenroEvent(const std::shared_ptr<CustomEvent>& event) = 0;
  // Emits a custom event with the window as sender: no value gives no data, one value is the
  // data, several make a list. True when it was cancelled.
  template <class... V>
  bool EmitEvent(const std::string& name, V&&... values) {
    return emitEventData(name, customEventData(std::forward<V>(values)...));
  }
  [[nodiscard]] virtual bool emitEventData(const std::string& name, nlohmann::json data) = 0;
  virtual void EnableSizeConstraints() = 0;
  // Reports an application error prefixed "in window '<name>': ".
  virtual void Error(const fenro::Error& err) = 0;
  template <class... A>
  void Error(fmt::format_string<A...> format, A&&... args) {
    Error(errs::Errorf(format, std::forward<A>(args)...));
  }
  virtual void ExecJS(const std::string& script) = 0;
  virtual void Flash(bool enabled) = 0;
  virtual void Focus() = 0;
  virtual void ForceReload() = 0;
  virtual Window& Fullscreen() = 0;
  [[nodiscard]] virtual LRTB GetBorderSizes() = 0;
  // No screen and no error when the window is not live.
  [[nodiscard]] virtual Result<std::shared_ptr<Screen>> GetScreen() = 0;
  [[nodiscard]] virtual double GetZoom() = 0;
  virtual void HandleKeyEvent(const std::string& acceleratorString) = 0;
  virtual void HandleMessage(const std::string& message) = 0;
  virtual void HandleWindowEvent(events::WindowEventType eventID) = 0;
  [[nodiscard]] virtual int Height() = 0;
  virtual Window& Hide() = 0;
  virtual void HideMenuBar() = 0;
  [[nodiscard]] virtual unsigned ID() const = 0;
  // Logs at Info level with the attribute "sender" = the window's name.
  virtual void Info(std::string_view message, std::initializer_list<logging::Attr> attrs = {}) = 0;
  virtual void InitiateFrontendDropProcessing(const std::vector<std::string>& filenames, int x,
                                              int y) = 0;
  [[nodiscard]] virtual bool IsFocused() = 0;
  [[nodiscard]] virtual bool IsFullscreen() = 0;
  [[nodiscard]] virtual bool IsIgnoreMouseEvents() = 0;
  [[nodiscard]] virtual bool IsMaximised() = 0;
  [[nodiscard]] virtual bool IsMinimised() = 0;
  [[nodiscard]] virtual bool IsVisible() = 0;
  virtual Window& Maximise() = 0;
  virtual Window& Minimise() = 0;
  [[nodiscard]] virtual std::string Name() const = 0;
  // The native window handle; null when the window is not live.
  [[nodiscard]] virtual void* NativeWindow() = 0;
  virtual WindowRemover OnWindowEvent(events::WindowEventType eventID,
                                      WindowEventCallback callback) = 0;
  virtual void OpenDevTools() = 0;
  [[nodiscard]] virtual std::pair<int, int> Position() = 0;
  virtual Result<> Print() = 0;
  virtual WindowRemover RegisterHook(events::WindowEventType eventID,
                                     WindowEventCallback callback) = 0;
  [[nodiscard]] virtual std::pair<int, int> RelativePosition() = 0;
  virtual void Reload() = 0;
  [[nodiscard]] virtual bool Resizable() = 0;
  virtual void Restore() = 0;
  virtual Window& SetAlwaysOnTop(bool onTop) = 0;
  virtual Window& SetBackgroundColour(RGBA colour) = 0;
  virtual void SetBounds(const Rect& bounds) = 0;
  virtual Window& SetCloseButtonState(ButtonState state) = 0;
  virtual Window& SetContentProtection(bool enabled) = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual Window& SetFrameless(bool frameless) = 0;
  virtual Window& SetFullscreenButtonState(ButtonState state) = 0;
  virtual Window& SetHTML(const std::string& html) = 0;
  virtual Window& SetIgnoreMouseEvents(bool ignore) = 0;
  virtual Window& SetMaxSize(int width, int height) = 0;
  virtual Window& SetMaximiseButtonState(ButtonState state) = 0;
  // The menu bar, built at once on a running window; a missing menu leaves a running window's bar.
  virtual void SetMenu(const std::shared_ptr<Menu>& menu) = 0;
  virtual Window& SetMinSize(int width, int height) = 0;
  virtual Window& SetMinimiseButtonState(ButtonState state) = 0;
  virtual void SetPosition(int x, int y) = 0;
  virtual Window& SetRelativePosition(int x, int y) = 0;
  virtual Window& SetResizable(bool resizable) = 0;
  virtual Window& SetScreen(const std::shared_ptr<Screen>& screen) = 0;
  virtual Window& SetSize(int width, int height) = 0;
  virtual Window& SetTitle(const std::string& title) = 0;
  virtual Window& SetURL(const std::string& url) = 0;
  virtual Window& SetZoom(double factor) = 0;
  virtual Window& Show() = 0;
  virtual void ShowMenuBar() = 0;
  [[nodiscard]] virtual std::pair<int, int> Size() = 0;
  virtual void SnapAssist() = 0;
  virtual void ToggleFrameless() = 0;
  virtual void ToggleFullscreen() = 0;
  virtual void ToggleMaximise() = 0;
  virtual void ToggleMenuBar() = 0;
  virtual void UnFullscreen() = 0;
  virtual void UnMaximise() = 0;
  virtual void UnMinimise() = 0;
  [[nodiscard]] virtual int Width() = 0;
  virtual void Zoom() = 0;
  virtual void ZoomIn() = 0;
  virtual void ZoomOut() = 0;
  virtual Window& ZoomReset() = 0;
  // The edit commands run on the calling task: the edit roles of menus call them.
  virtual void copy() = 0;
  virtual void cut() = 0;
  virtual void delete_() = 0;
  virtual void handleDragAndDropMessage(const std::vector<std::string>& filenames,
                                        const std::optional<DropTargetDetails>& target) = 0;
  virtual void paste() = 0;
  virtual void redo() = 0;
  virtual void selectAll() = 0;
  [[nodiscard]] virtual bool shouldUnconditionallyClose() = 0;
  virtual void undo() = 0;
};

// A tray as the application sees it: started with the application, and its platform part
// destroyed at clean-up on the main thread.
class systemTrayRunnable : public runnable {
 public:
  // Destroys the platform part, when there is one, without touching the application's registry.
  virtual void destroy() = 0;
};

}  // namespace fenro::application
