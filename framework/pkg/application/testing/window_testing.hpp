/*
 * Gives tests a Window in which each operation is already overridden, so a test's own subclass
 * replaces just the calls it wants to observe. Commands discard their arguments, queries return
 * value-initialised results, and the chaining setters return the same object. No state is kept
 * between calls, which means a setter has no effect on what the matching getter answers
 * afterwards. Calls may therefore come in any order.
 */
#pragma once

// A window that does nothing and answers every query with an empty value: the base of tests'
// windows of their own, which override the few operations they watch.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/pkg/application/window/window.hpp"

namespace fenro::application::testing {

// Every method is marked override, so a signature changed in Window stops the build here instead
// of silently leaving a method that no longer overrides anything. A pure virtual method added to
// Window needs a body here as well, or this class and the test windows derived from it become
// abstract and can't be created.
class inertWindow : public Window {
 public:
  // Returns at once. A test that expects running a window to create something or to block has to
  // override it.
  void Run() override {}
  void AttachModal(const std::shared_ptr<Window>&) override {}
  Rect Bounds() override { return {}; }
  void Center() override {}
  void Close() override {}
  void DisableSizeConstraints() override {}
  void DispatchFenroEvent(const std::shared_ptr<CustomEvent>&) override {}
  // The answer is false whatever the event, and the data is dropped. Code that branches on this
  // result takes its false path unless a test overrides it.
  bool emitEventData(const std::string&, nlohmann::json) override { return {}; }
  void EnableSizeConstraints() override {}
  void Error(const fenro::Error&) override {}
  void ExecJS(const std::string&) override {}
  void Flash(bool) override {}
  void Focus() override {}
  void ForceReload() override {}
  // Returning *this keeps call chains on the derived test object, so its overrides also see the
  // later calls of a chain. IsFullscreen still answers false afterwards.
  Window& Fullscreen() override { return *this; }
  LRTB GetBorderSizes() override { return {}; }
  // The empty result carries no error but holds a null screen pointer, so a caller that checks for
  // failure alone still has to expect null.
  Result<std::shared_ptr<Screen>> GetScreen() override { return {}; }
  // The zoom reads as 0, not as 1, and a caller that divides or multiplies by it must allow for
  // that.
  double GetZoom() override { return {}; }
  void HandleKeyEvent(const std::string&) override {}
  void HandleMessage(const std::string&) override {}
  void HandleWindowEvent(events::WindowEventType) override {}
  int Height() override { return {}; }
  Window& Hide() override { return *this; }
  void HideMenuBar() override {}
  // Every inert window has the ID 0 and an empty name. Tests that put several of them into
  // something keyed by ID or name must override these to tell them apart.
  unsigned ID() const override { return {}; }
  void Info(std::string_view, std::initializer_list<logging::Attr>) override {}
  void InitiateFrontendDropProcessing(const std::vector<std::string>&, int, int) override {}
  bool IsFocused() override { return {}; }
  bool IsFullscreen() override { return {}; }
  bool IsIgnoreMouseEvents() override { return {}; }
  bool IsMaximised() override { return {}; }
  bool IsMinimised() override { return {}; }
  bool IsVisible() override { return {}; }
  Window& Maximise() override { return *this; }
  Window& Minimise() override { return *this; }
  std::string Name() const override { return {}; }
  void* NativeWindow() override { return {}; }
  // The callback is discarded, so no event can reach it through this window. A test that fires
  // events must override this and keep the callback itself.
  WindowRemover OnWindowEvent(events::WindowEventType, WindowEventCallback) override { return {}; }
  void OpenDevTools() override {}
  std::pair<int, int> Position() override { return {}; }
  Result<> Print() override { return {}; }
  WindowRemover RegisterHook(events::WindowEventType, WindowEventCallback) override { return {}; }
  std::pair<int, int> RelativePosition() override { return {}; }
  void Reload() override {}
  bool Resizable() override { return {}; }
  void Restore() override {}
  Window& SetAlwaysOnTop(bool) override { return *this; }
  Window& SetBackgroundColour(RGBA) override { return *this; }
  void SetBounds(const Rect&) override {}
  Window& SetCloseButtonState(ButtonState) override { return *this; }
  Window& SetContentProtection(bool) override { return *this; }
  void SetEnabled(bool) override {}
  Window& SetFrameless(bool) override { return *this; }
  Window& SetFullscreenButtonState(ButtonState) override { return *this; }
  Window& SetHTML(const std::string&) override { return *this; }
  Window& SetIgnoreMouseEvents(bool) override { return *this; }
  Window& SetMaxSize(int, int) override { return *this; }
  Window& SetMaximiseButtonState(ButtonState) override { return *this; }
  void SetMenu(const std::shared_ptr<Menu>&) override {}
  Window& SetMinSize(int, int) override { return *this; }
  Window& SetMinimiseButtonState(ButtonState) override { return *this; }
  void SetPosition(int, int) override {}
  Window& SetRelativePosition(int, int) override { return *this; }
  Window& SetResizable(bool) override { return *this; }
  Window& SetScreen(const std::shared_ptr<Screen>&) override { return *this; }
  // The size isn't remembered: after SetSize(800, 600), Size still gives {0, 0} and Width and
  // Height give 0.
  Window& SetSize(int, int) override { return *this; }
  Window& SetTitle(const std::string&) override { return *this; }
  Window& SetURL(const std::string&) override { return *this; }
  Window& SetZoom(double) override { return *this; }
  Window& Show() override { return *this; }
  void ShowMenuBar() override {}
  std::pair<int, int> Size() override { return {}; }
  void SnapAssist() override {}
  void ToggleFrameless() override {}
  void ToggleFullscreen() override {}
  void ToggleMaximise() override {}
  void ToggleMenuBar() override {}
  void UnFullscreen() override {}
  void UnMaximise() override {}
  void UnMinimise() override {}
  int Width() override { return {}; }
  void Zoom() override {}
  void ZoomIn() override {}
  void ZoomOut() override {}
  Window& ZoomReset() override { return *this; }
  void copy() override {}
  void cut() override {}
  void delete_() override {}
  void handleDragAndDropMessage(const std::vector<std::string>&,
                                const std::optional<DropTargetDetails>&) override {}
  void paste() override {}
  void redo() override {}
  void selectAll() override {}
  // False means that a close isn't forced; a test of forced closing overrides this.
  bool shouldUnconditionallyClose() override { return {}; }
  void undo() override {}
};

}  // namespace fenro::application::testing
