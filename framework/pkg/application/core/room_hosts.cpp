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

void appRoomHosts::listenedFor(events::ApplicationEventType id) {
  if (platformApp* platform = app_.impl()) {
    conc::Spawn([platform, id] { platform->on(id); });
  }
}

EventProcessor& appRoomHosts::customEvents() {
  return *app_.customEventProcessor;
}

}  // namespace fenro::application
