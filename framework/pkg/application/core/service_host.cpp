/*
 * Answers what services ask of their host by forwarding to the application: its options, logger,
 * windows, events, error handling and main-thread calls. The object holds only a reference, so
 * each answer reflects the application at the time of the call.
 */
#include "framework/pkg/application/core/service_host.hpp"

#include "framework/pkg/application/core/app.hpp"

namespace fenro::application {

std::string appServiceHost::Name() const {
  return app_.options().Name;
}

std::vector<std::uint8_t> appServiceHost::Icon() const {
  return app_.options().Icon;
}

logging::Logger appServiceHost::Logger() const {
  return app_.Logger;
}

Result<> appServiceHost::InvokeSync(std::function<void()> fn) {
  // The namespace must be spelled out: a bare InvokeSync would find this one-argument member first
  // and hide the free function that takes the application.
  return application::InvokeSync(app_, std::move(fn));
}

Result<> appServiceHost::InvokeSyncWithError(std::function<Result<>()> fn) {
  return application::InvokeSyncWithError(app_, std::move(fn));
}

void appServiceHost::InvokeAsync(std::function<void()> fn) {
  application::InvokeAsync(app_, std::move(fn));
}

std::shared_ptr<Window> appServiceHost::WindowByID(unsigned id) {
  // Null when no window has this id.
  return app_.Window.GetByID(id).first;
}

std::shared_ptr<Window> appServiceHost::WindowByName(const std::string& name) {
  return app_.Window.GetByName(name).first;
}

std::shared_ptr<Window> appServiceHost::CurrentWindow() {
  return app_.Window.Current();
}

bool appServiceHost::EmitEvent(const std::shared_ptr<CustomEvent>& event) {
  return app_.Event.EmitEvent(event);
}

void appServiceHost::ReportError(const Error& err) {
  app_.handleError(err);
}

}  // namespace fenro::application
