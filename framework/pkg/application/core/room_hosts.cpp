/*
 * Hands each host call of the rooms on to the application object: errors, events and managers go
 * to the application's own members, while the clipboard, dialogs, menus and trays come from its
 * platform object. Calls that need the running platform half read it anew through impl(), which is
 * null until Run has made it, and then do nothing or answer null. No state is kept here besides
 * the reference, so threads and locking are the business of the application behind it.
 */
#include "framework/pkg/application/core/room_hosts.hpp"

#include <utility>

#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/events/event_processor.hpp"
#include "framework/pkg/conc/task.hpp"

namespace fenro::application {

bool appRoomHosts::dispatchOnMainThread(std::function<void()> fn, std::function<void()> abandoned) {
  return app_.dispatchOnMainThread(std::move(fn), std::move(abandoned));
}

void appRoomHosts::reportError(const Error& err) {
  app_.handleError(err);
}

// Declared [[noreturn]], so it depends on handleFatalError never coming back; a return from here
// would be undefined behaviour.
void appRoomHosts::reportFatalError(const Error& err) {
  app_.handleFatalError(err);
}

void appRoomHosts::warning(const std::string& text) {
  app_.handleWarning(text);
}

Result<std::unique_ptr<clipboardImpl>> appRoomHosts::newClipboard() {
  return app_.system().newClipboard();
}

dialogFactory& appRoomHosts::dialogs() {
  return app_.system();
}

// Before Run has made the platform half the call has no effect. Otherwise on() runs on a task of
// its own, so the listener's caller does not wait for it; the task holds a plain pointer, which
// the platform half must outlive.
void appRoomHosts::listenedFor(events::ApplicationEventType id) {
  if (platformApp* platform = app_.impl()) {
    conc::Spawn([platform, id] { platform->on(id); });
  }
}

EventProcessor& appRoomHosts::customEvents() {
  return *app_.customEventProcessor;
}

bool appRoomHosts::applicationRunning() {
  return app_.isRunning();
}

Result<std::unique_ptr<menuImpl>> appRoomHosts::newMenuImpl(Menu& menu) {
  return app_.system().newMenuImpl(menu);
}

std::string appRoomHosts::applicationName() {
  return app_.options().Name;
}

void appRoomHosts::showAbout() {
  platformApp* platform = app_.impl();
  if (platform == nullptr) return;
  const Options& options = app_.options();
  platform->showAboutDialog(options.Name, options.Description, options.Icon);
}

std::shared_ptr<Window> appRoomHosts::currentWindow() {
  return app_.Window.Current();
}

ContextMenuManager& appRoomHosts::contextMenus() {
  return app_.ContextMenu;
}

KeyBindingManager& appRoomHosts::keyBindings() {
  return app_.KeyBinding;
}

// Turns true as soon as Run has stored the platform half, which is before the services start; it
// does not tell that the message loop runs.
bool appRoomHosts::platformRunning() {
  return app_.impl() != nullptr;
}

Result<std::unique_ptr<systemTrayImpl>> appRoomHosts::newSystemTrayImpl(SystemTray& tray) {
  return app_.system().newSystemTrayImpl(tray);
}

systemTrayRegistry& appRoomHosts::trays() {
  return app_.systemTrays;
}

void appRoomHosts::runOrDeferToAppRun(std::shared_ptr<runnable> r) {
  app_.runOrDeferToAppRun(std::move(r));
}

EventManager& appRoomHosts::events() {
  return app_.Event;
}

ScreenManager& appRoomHosts::screens() {
  return app_.Screen;
}

#ifdef _WIN32
// Null both before Run and when the platform half is no nativeShell, so callers have to check it.
nativeShell* appRoomHosts::shell() {
  return dynamic_cast<nativeShell*>(app_.impl());
}

std::string appRoomHosts::windowClass() {
  return app_.options().Windows.WndClass;
}
#endif

void appRoomHosts::debug(std::string_view message, std::initializer_list<logging::Attr> attrs) {
  app_.debug(message, attrs);
}

WindowManager& appRoomHosts::windows() {
  return app_.Window;
}

void appRoomHosts::quit() {
  app_.Quit();
}

}  // namespace fenro::application
