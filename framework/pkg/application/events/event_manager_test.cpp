// The event manager built without the application object: its host is a recording double, so the
// test sees what the manager asks of the application, which a running application keeps inside.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/application/events/application_event.hpp"
#include "framework/pkg/application/events/event_processor.hpp"

namespace fenro::application {
namespace {

using internal::testsupport::eventually;

// Its processor hands every event back to the manager's page side, as the application wires it.
class recordingEventHost final : public eventHost {
 public:
  recordingEventHost()
      : processor_(NewFenroEventProcessor(
            [this](const std::shared_ptr<CustomEvent>& event) { manager.dispatch(event); })) {}

  void listenedFor(events::ApplicationEventType id) override { listened.push_back(id); }
  EventProcessor& customEvents() override { return *processor_; }
  void reportError(const Error& err) override { errors.push_back(err.Text()); }

  std::vector<events::ApplicationEventType> listened;
  std::vector<std::string> errors;
  EventManager manager{*this};

 private:
  std::unique_ptr<EventProcessor> processor_;
};

// Notes the names of the events handed to the pages, and cancels those named "stop".
class recordingReceiver final : public FenroEventListener {
 public:
  void DispatchFenroEvent(const std::shared_ptr<CustomEvent>& event) override {
    std::lock_guard guard(mu_);
    names_.push_back(event->Name);
    if (event->Name == "stop") event->Cancel();
  }
  [[nodiscard]] std::vector<std::string> names() const {
    std::lock_guard guard(mu_);
    return names_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> names_;
};

// Only a listener makes the platform report an event: a hook alone waits for the events that
// some listener asked for. The platform is told once per listener.
TEST(EventManagerHost, ThePlatformHearsOfListenersNotOfHooks) {
  recordingEventHost host;
  constexpr auto kTheme = events::Windows::SystemThemeChanged;
  constexpr auto kPower = events::Windows::APMPowerStatusChange;
  Remover hook = host.manager.RegisterApplicationEventHook(kTheme, [](const auto&) {});
  EXPECT_TRUE(host.listened.empty());

  Remover first = host.manager.OnApplicationEvent(kTheme, [](const auto&) {});
  Remover second = host.manager.OnApplicationEvent(kPower, [](const auto&) {});
  EXPECT_EQ(host.listened, (std::vector<events::ApplicationEventType>{kTheme, kPower}));
}

// A custom event goes through the host's processor and comes back to the page receivers in the
// order they were added; a cancelling receiver keeps it from the rest.
TEST(EventManagerHost, CustomEventsTravelThroughTheHostsProcessorToThePages) {
  recordingEventHost host;
  auto first = std::make_shared<recordingReceiver>();
  auto second = std::make_shared<recordingReceiver>();
  host.manager.addPageReceiver(first);
  host.manager.addPageReceiver(second);

  EXPECT_FALSE(host.manager.Emit("saved"));
  host.manager.Emit("stop");
  EXPECT_FALSE(host.manager.Emit("closed"));

  ASSERT_TRUE(eventually([&] { return first->names().size() == 3; }));
  EXPECT_EQ(first->names(), (std::vector<std::string>{"saved", "stop", "closed"}));
  ASSERT_TRUE(eventually([&] { return second->names().size() == 2; }));
  EXPECT_EQ(second->names(), (std::vector<std::string>{"saved", "closed"}));
  EXPECT_TRUE(host.errors.empty());
}

}  // namespace
}  // namespace fenro::application
