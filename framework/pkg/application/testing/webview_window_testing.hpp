/*
 * Lets a test run a window without a real native one and then ask what the window was told to do.
 * A recordingNativeWindows installs a factory among the testing parts; a window that gets its
 * native half through it gets a recordingWebviewImpl, which of() then finds. The test prepares
 * answers with change(), drives the window and compares calls() or callsOffMainThread(). Commands
 * leave text behind, while queries such as size() answer from the state and leave none. One mutex
 * in each native half guards its state and records, so the test's thread and the main thread can
 * both use it.
 */
#pragma once

// A native half for tests: it notes every call (with whether it came on the main thread) and
// answers from state the test sets.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace fenro::application::testing {

class recordingWebviewImpl final : public webviewWindowImpl {
 public:
  // What the native window reports; tests change it at will.
  struct state {
    bool minimised = false;
    bool maximised = false;
    bool fullscreen = false;
    bool visible = false;
    // No command here sets this: focus() is only noted, so a test that needs a focused window sets
    // it through change().
    bool focused = false;
    bool ignoreMouseEvents = false;
    bool disabled = false;
    bool alwaysOnTop = false;
    int width = 0;
    int height = 0;
    // setPosition, setBounds and setRelativePosition do not move these; only change() does.
    int x = 0;
    int y = 0;
    double zoom = 1.0;
    std::shared_ptr<Screen> screen;
    // While set, each startDrag() fails with this error; resizeError does the same for
    // startResize().
    std::optional<fenro::Error> dragError;
    std::optional<fenro::Error> resizeError;
  };

  // Keeps references, so the window and the application must outlive this object.
  recordingWebviewImpl(WebviewWindow& parent, App& app) : parent_(parent), app_(app) {}

  // The calls so far, as "name args..." texts, in order.
  [[nodiscard]] std::vector<std::string> calls() const;
  // The calls whose text begins with `prefix`.
  [[nodiscard]] std::vector<std::string> callsStartingWith(const std::string& prefix) const;
  // The calls made off the main thread (the edit commands and nativeWindow belong there).
  [[nodiscard]] std::vector<std::string> callsOffMainThread() const;
  // Empties both lists of calls but leaves the state and the regions, so a test can drop the noise
  // of its setup and keep its answers.
  void clearCalls();
  // Runs `fn` with mu_ held. Calling current(), calls() or any noted command of the same object
  // inside it would deadlock.
  template <class F>
  void change(F&& fn) {
    std::lock_guard guard(mu_);
    std::forward<F>(fn)(state_);
  }
  // A copy taken under the lock, so its fields belong together; changing it has no effect on the
  // window.
  [[nodiscard]] state current() const;
  [[nodiscard]] std::vector<nonClientHitTestRegion> regions() const;

  // Commands that only note have no effect on later answers: after setAlwaysOnTop(true),
  // isAlwaysOnTop() still gives what the test put in the state.
  void run() override { note("run"); }
  void destroy() override { note("destroy"); }
  void close() override { note("close"); }
  void on(events::WindowEventType id) override { note("on", id); }
  void setTitle(const std::string& title) override { note("setTitle", title); }
  void setAlwaysOnTop(bool onTop) override { note("setAlwaysOnTop", onTop); }
  void setResizable(bool resizable) override { note("setResizable", resizable); }
  void setFrameless(bool frameless) override { note("setFrameless", frameless); }
  void setBackgroundColour(RGBA c) override {
    // The four channels are joined into one value, with commas and no spaces between them.
    note("setBackgroundColour", fmt::format("{},{},{},{}", c.Red, c.Green, c.Blue, c.Alpha));
  }
  void setZoom(double factor) override;
  void setHTML(const std::string& html) override { note("setHTML", html); }
  void setURL(const std::string& url) override { note("setURL", url); }
  void setMinimiseButtonState(ButtonState s) override { note("setMinimiseButtonState", s); }
  void setMaximiseButtonState(ButtonState s) override { note("setMaximiseButtonState", s); }
  void setCloseButtonState(ButtonState s) override { note("setCloseButtonState", s); }
  void setFullscreenButtonState(ButtonState s) override { note("setFullscreenButtonState", s); }
  // Notes the menu's label, "none" without one.
  void setMenu(const std::shared_ptr<Menu>& menu) override;
  void setRelativePosition(int x, int y) override { note("setRelativePosition", x, y); }
  void setIgnoreMouseEvents(bool ignore) override;
  void centerOnScreen(const std::shared_ptr<Screen>& screen) override {
    // A missing screen is noted as "none", as setMenu does for a missing menu.
    note("centerOnScreen", screen ? screen->ID : "none");
  }
  void setContentProtection(bool enabled) override;
  void setSize(int width, int height) override;
  void setMinSize(int width, int height) override;
  void setMaxSize(int width, int height) override;
  void setPosition(int x, int y) override { note("setPosition", x, y); }
  void setBounds(const Rect& r) override { note("setBounds", r.X, r.Y, r.Width, r.Height); }
  void setPhysicalBounds(const Rect& r) override {
    note("setPhysicalBounds", r.X, r.Y, r.Width, r.Height);
  }
  void setEnabled(bool enabled) override { note("setEnabled", enabled); }
  void show() override;
  void hide() override;
  void center() override { note("center"); }
  void minimise() override;
  void maximise() override;
  void fullscreen() override;
  void unminimise() override;
  void unmaximise() override;
  void unfullscreen() override;
  void focus() override { note("focus"); }
  void flash(bool enabled) override { note("flash", enabled); }
  void attachModal(WebviewWindow& other) override { note("attachModal", other.ID()); }
  void reload() override { note("reload"); }
  void forceReload() override { note("forceReload"); }
  void zoom() override { note("zoom"); }
  void zoomIn() override { note("zoomIn"); }
  void zoomOut() override { note("zoomOut"); }
  void zoomReset() override { note("zoomReset"); }
  void openDevTools() override { note("openDevTools"); }
  Result<> print() override {
    note("print");
    return {};
  }
  void snapAssist() override { note("snapAssist"); }
  void showMenuBar() override { note("showMenuBar"); }
  void hideMenuBar() override { note("hideMenuBar"); }
  void toggleMenuBar() override { note("toggleMenuBar"); }
  void handleKeyEvent(const std::string& accelerator) override {
    note("handleKeyEvent", accelerator);
  }
  void cut() override { note("cut"); }
  void copy() override { note("copy"); }
  void paste() override { note("paste"); }
  void selectAll() override { note("selectAll"); }
  void undo() override { note("undo"); }
  // Noted as "delete", without the underscore that the keyword forces on the method's name.
  void delete_() override { note("delete"); }
  void redo() override { note("redo"); }
  // Gives a pointer that is not null but is no window handle; it may only be cast back to
  // recordingWebviewImpl. Unlike the other queries, it is noted.
  void* nativeWindow() override {
    note("nativeWindow");
    return this;
  }
  Rect bounds() override;
  Rect physicalBounds() override;
  std::pair<int, int> position() override;
  std::pair<int, int> relativePosition() override;
  std::pair<int, int> size() override;
  // width() and height() each take their own copy of the state, so a change between the two calls
  // can mix old and new; size() reads both at once.
  int width() override { return size().first; }
  int height() override { return size().second; }
  bool isMinimised() override { return current().minimised; }
  bool isMaximised() override { return current().maximised; }
  bool isFullscreen() override { return current().fullscreen; }
  bool isVisible() override { return current().visible; }
  bool isFocused() override { return current().focused; }
  bool isIgnoreMouseEvents() override { return current().ignoreMouseEvents; }
  bool isDisabled() override { return current().disabled; }
  bool isAlwaysOnTop() override { return current().alwaysOnTop; }
  // Succeeds even while no screen is set, and then holds a null pointer.
  Result<std::shared_ptr<Screen>> getScreen() override { return current().screen; }
  double getZoom() override { return current().zoom; }
  // Four different values, so a mix-up of sides shows in a result.
  LRTB getBorderSizes() override { return {1, 2, 3, 4}; }
  void execJS(const std::string& script) override { note("execJS", script); }
  Result<> startDrag() override;
  Result<> startResize(const std::string& edge) override;
  void setNonClientHitTestRegions(std::vector<nonClientHitTestRegion> regions) override;
  // Notes "openContextMenu <id> <x> <y> <data> <items>", the items as a popup built now would
  // show them: visible labels joined by ",", "-" for a separator, a submenu's items in brackets.
  void openContextMenu(const std::shared_ptr<Menu>& menu, const ContextMenuData& data) override;

 private:
  template <class... A>
  void note(std::string_view name, const A&... args);

  WebviewWindow& parent_;
  App& app_;
  // Guards the four members below it; mutable, because the const readers lock it too.
  mutable std::mutex mu_;
  state state_;
  std::vector<std::string> calls_;
  std::vector<std::string> offMain_;
  std::vector<nonClientHitTestRegion> regions_;
};

// While it lives, every window that runs gets a recordingWebviewImpl.
class recordingNativeWindows {
 public:
  // Must be made before the windows run: one that already has its native half is not in the map.
  // The factory keeps a reference to `app`, which must outlive its use.
  explicit recordingNativeWindows(App& app);
  ~recordingNativeWindows();
  // A copy's destructor would clear the factory while the other object still relied on it.
  recordingNativeWindows(const recordingNativeWindows&) = delete;
  recordingNativeWindows& operator=(const recordingNativeWindows&) = delete;

  // The native half made for the window, or null.
  [[nodiscard]] recordingWebviewImpl* of(const WebviewWindow& window) const;

 private:
  struct registry;
  std::shared_ptr<registry> registry_;
};

}  // namespace fenro::application::testing
