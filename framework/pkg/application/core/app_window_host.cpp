/*
 * Connects a window to the rest of the program by forwarding each call to the application object
 * or to the rooms' hosts, with no state beyond those two references. Main-thread work, platform
 * start, screens, context menus, error reports and debug lines go to the rooms; queues, managers,
 * options and the other log calls go to the application. Window events, messages and asset
 * requests are only put on queues here and are handled elsewhere. Calls that need the platform
 * object fetch it anew and have an answer ready for when there is none.
 */
#include "framework/pkg/application/core/app_window_host.hpp"

#include <utility>

#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/core/room_hosts.hpp"
#include "framework/pkg/application/core/webview_asset_request.hpp"
#include "framework/pkg/application/events/payload_store.hpp"
#include "framework/pkg/application/page_bridge/page_bridge.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace fenro::application {

mainThreadDispatcher& appWindowHost::mainThread() {
  return rooms_.mainThread();
}

// False also while there is no platform object, so false alone does not prove that another thread
// is the main one.
bool appWindowHost::onMainThread() {
  platformApp* platform = app_.impl();
  return platform != nullptr && platform->isOnMainThread();
}

bool appWindowHost::platformStarted() {
  return rooms_.platformRunning();
}

Result<std::unique_ptr<webviewWindowImpl>> appWindowHost::newWebviewWindowImpl(
    WebviewWindow& window) {
  return app_.system().newWebviewWindowImpl(window);
}

std::optional<unsigned> appWindowHost::currentWindowID() {
  platformApp* platform = app_.impl();
  if (platform == nullptr) return std::nullopt;
  return platform->getCurrentWindowID();
}

void appWindowHost::runOrDeferToAppRun(std::shared_ptr<runnable> window) {
  rooms_.runOrDeferToAppRun(std::move(window));
}

void appWindowHost::runOnTask(std::function<void()> fn) {
  app_.runOnTask(std::move(fn));
}

const conc::Context& appWindowHost::context() {
  return app_.Context();
}

#if defined(_WIN32)
nativeShell* appWindowHost::shell() {
  return rooms_.shell();
}
#endif

void appWindowHost::postWindowEvent(const windowEvent& event) {
  app_.queues().windowEventQueue.Send(event);
}

// The result of Send is discarded, so the caller does not learn whether the queue took the
// message.
void appWindowHost::postWindowMessage(windowMessage message) {
  (void)app_.queues().windowMessageQueue.Send(std::move(message));
}

bool appWindowHost::servesAssets() {
  return app_.assets != nullptr;
}

void appWindowHost::postAssetRequest(std::shared_ptr<internal::assetserver::Request> request,
                                     unsigned windowID, const std::string& windowName) {
  // The request is wrapped with the window's ID and name, so whoever takes it from the queue still
  // knows which window asked. Send gets a copy of the pointer, which leaves `queued` valid for
  // Close after a refusal.
  auto queued = std::make_shared<webViewAssetRequest>(std::move(request), windowID, windowName);
  // Only a queue closed at the end of the run refuses it: the page is let go at once.
  if (!app_.queues().webviewRequestQueue.Send(queued)) (void)queued->Close();
}

ScreenManager& appWindowHost::screens() {
  return rooms_.screens();
}

std::shared_ptr<Menu> appWindowHost::applicationMenu() {
  return app_.Menu.GetApplicationMenu();
}

std::shared_ptr<ContextMenu> appWindowHost::contextMenu(const std::string& name) {
  return rooms_.contextMenus().Get(name).first;
}

bool appWindowHost::processKeyBinding(const std::string& accelerator,
                                      const std::shared_ptr<Window>& window) {
  return app_.KeyBinding.Process(accelerator, window);
}

std::function<void()> appWindowHost::onApplicationEvent(
    events::ApplicationEventType id,
    std::function<void(const std::shared_ptr<ApplicationEvent>&)> callback) {
  return app_.Event.OnApplicationEvent(id, std::move(callback));
}

bool appWindowHost::emitEvent(const std::shared_ptr<CustomEvent>& event) {
  return app_.Event.EmitEvent(event);
}

// The application keeps ownership, so a caller must not delete the store or hold the pointer
// beyond its life. Null when the application has no store.
eventPayloadStore* appWindowHost::eventPayloads() {
  return app_.eventPayloads.get();
}

// Does nothing when the application has no message processor.
void appWindowHost::cancelWindowCalls(unsigned windowID) {
  if (app_.messageProcessor) app_.messageProcessor->CancelWindowCalls(windowID);
}

void appWindowHost::dropWindowStreams(unsigned windowID) {
  if (app_.streams) app_.streams->dropWindow(windowID);
}

// Only takes the window out of the manager. Its calls and streams are ended by the two methods
// above, which this one does not call.
void appWindowHost::windowClosed(unsigned windowID) {
  app_.Window.Remove(windowID);
}

const WindowsOptions& appWindowHost::windowsOptions() {
  return app_.options().Windows;
}

const std::vector<std::uint8_t>& appWindowHost::icon() {
  return app_.options().Icon;
}

// Test the function before calling it: an empty std::function throws std::bad_function_call.
const std::function<void(const Error&)>& appWindowHost::errorHandler() {
  return app_.options().ErrorHandler;
}

// An empty optional means there is no platform to ask, which differs from a platform that answers
// with an empty map.
std::optional<std::map<std::string, nlohmann::json>> appWindowHost::runtimeFlags() {
  platformApp* platform = app_.impl();
  if (platform == nullptr) return std::nullopt;
  return platform->GetFlags(app_.options());
}

void appWindowHost::setCapabilities(internal::capabilities::Capabilities capabilities) {
  app_.setCapabilities(std::move(capabilities));
}

void appWindowHost::handleError(const Error& err) {
  rooms_.reportError(err);
}

// The header declares this noreturn, so reportFatalError must not come back: returning from here
// would be undefined behaviour.
void appWindowHost::handleFatalError(const Error& err) {
  rooms_.reportFatalError(err);
}

void appWindowHost::handleWarning(const std::string& text) {
  rooms_.warning(text);
}

void appWindowHost::info(std::string_view message, std::initializer_list<logging::Attr> attrs) {
  app_.info(message, attrs);
}

void appWindowHost::debug(std::string_view message, std::initializer_list<logging::Attr> attrs) {
  rooms_.debug(message, attrs);
}

// The attributes come as a vector that can be moved along; the array behind an initializer_list
// lives only until the end of the caller's expression.
void appWindowHost::logOnTask(logging::Level level, std::string_view message,
                              std::vector<logging::Attr> attrs) {
  app_.logOnTask(level, message, std::move(attrs));
}

// Uses the window manager's own host, so this window reaches the application by the same way as
// the manager's.
std::shared_ptr<WebviewWindow> NewWindow(App& app, WebviewWindowOptions options) {
  return NewWindow(app.Window.host(), std::move(options));
}

}  // namespace fenro::application
