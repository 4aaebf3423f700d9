/*
 * Connects the updater to a running application: events pass through the application's event
 * system, and windows come from its window manager. OpenWindow returns a handle that shares
 * ownership of the new window and forwards the updater's calls to it; AsUpdaterWindow wraps an
 * existing window the same way.
 */
#include "framework/pkg/application/updater_host/updater_host.hpp"

#include "framework/pkg/application/events/application_event.hpp"
#include "framework/pkg/application/events/custom_event.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/application/window/window_manager.hpp"
#include "framework/pkg/updater/updater.hpp"

namespace fenro::application {

bool updaterHost::Emit(const std::string& name, std::vector<nlohmann::json> values) {
  // The values become one payload through eventDataOf, as in the window handle's EmitEvent, so
  // both routes shape data alike.
  return app_.events().EmitEvent(
      std::make_shared<CustomEvent>(name, eventDataOf(std::move(values))));
}

std::function<void()> updaterHost::OnEvent(const std::string& name,
                                           updater::EventCallback callback) {
  return app_.events().On(
      name, [callback = std::move(callback)](const std::shared_ptr<CustomEvent>& event) {
        if (event) {
          callback(event->Data, event->Sender);
        } else {
          // A null event still reaches the callback, as JSON null with an empty sender, so
          // callbacks must accept both.
          callback(nlohmann::json(), std::string());
        }
      });
}

std::shared_ptr<updater::WindowHandle> updaterHost::OpenWindow(
    const updater::WindowOptions& options) {
  WebviewWindowOptions window;
  window.AllowSimpleEventEmit = true;
  window.Title = options.Title;
  window.Width = options.Width;
  window.Height = options.Height;
  window.Frameless = options.Frameless;
  window.AlwaysOnTop = options.AlwaysOnTop;
  window.DisableResize = options.DisableResize;
  window.HTML = options.InitialHTML;
  auto win = app_.windows().NewWithOptions(std::move(window));
  // Show has to come before the return, which moves the pointer out of win.
  win->Show();
  return std::make_shared<updaterWindowHandle>(std::move(win));
}

void updaterHost::Quit() {
  app_.quit();
}

void updaterHost::Debug(const std::string& message) {
  app_.debug(message, {});
}

void updaterWindowHandle::Close() {
  win_->Close();
}

bool updaterWindowHandle::EmitEvent(const std::string& name, std::vector<nlohmann::json> values) {
  // Goes through this one window, not the application's events as updaterHost::Emit does.
  return win_->emitEventData(name, eventDataOf(std::move(values)));
}

void updaterWindowHandle::Show() {
  win_->Show();
}

void updaterWindowHandle::SetSize(int width, int height) {
  win_->SetSize(width, height);
}

std::string updaterWindowHandle::Name() const {
  return win_->Name();
}

std::shared_ptr<updater::WindowHandle> WebviewWindow::AsUpdaterWindow() {
  // The window must already be owned by a shared_ptr, so this cannot be called from its
  // constructor.
  return std::make_shared<updaterWindowHandle>(shared_from_this());
}

}  // namespace fenro::application
