// The window and its manager built without the application object: the host is a recording
// double, so the test sees what a window sends up and in which order, which a running application
// consumes on its own dispatcher tasks.

#include "framework/pkg/application/host/window_host.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/internal/capabilities/capabilities.hpp"
#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/application/host/not_supported.hpp"
#include "framework/pkg/application/host/windows_options.hpp"
#include "framework/pkg/application/screens/screen.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/application/window/window_manager.hpp"
#include "framework/pkg/application/window/window_traffic.hpp"
#include "framework/pkg/conc/context.hpp"

namespace fenro::application {
namespace {

using internal::testsupport::eventually;

// Runs every dispatch at once, as the main thread runs its own; makes no native window. Each call
// a window makes of it is noted as one line.
class recordingWindowHost final : public windowHost, public mainThreadDispatcher {
 public:
  bool dispatchOnMainThread(std::function<void()> fn, std::function<void()>) override {
    fn();
    return true;
  }
  mainThreadDispatcher& mainThread() override { return *this; }
  bool onMainThread() override { return true; }
  bool platformStarted() override { return true; }
  Result<std::unique_ptr<webviewWindowImpl>> newWebviewWindowImpl(WebviewWindow&) override {
    return std::unexpected(notSupported("native windows"));
  }
  std::optional<unsigned> currentWindowID() override { return current; }
  void runOrDeferToAppRun(std::shared_ptr<runnable> window) override {
    auto made = std::dynamic_pointer_cast<Window>(window);
    note("run " + (made ? made->Name() : std::string("?")));
  }
  void runOnTask(std::function<void()> fn) override { fn(); }
  const conc::Context& context() override { return context_; }
#if defined(_WIN32)
  nativeShell* shell() override {
    return nullptr;
  }
#endif

  void postWindowEvent(const windowEvent& event) override {
    note(fmt::format("event {} of {}", event.EventID, event.WindowID));
  }
  void postWindowMessage(windowMessage message) override {
    note(fmt::format("message {} of {}", message.message, message.windowId));
  }
  bool servesAssets() override {
    return false;
  }
  void postAssetRequest(std::shared_ptr<internal::assetserver::Request>, unsigned windowID,
                        const std::string&) override {
    note(fmt::format("request of {}", windowID));
  }

  ScreenManager& screens() override {
    return screens_;
  }
  std::shared_ptr<Menu> applicationMenu() override {
    return nullptr;
  }
  std::shared_ptr<ContextMenu> contextMenu(const std::string&) override {
    return nullptr;
  }
  bool processKeyBinding(const std::string& accelerator,
                         const std::shared_ptr<Window>& window) override {
    note(fmt::format("keys {} of {}", accelerator, window ? window->Name() : "none"));
    return true;
  }
  std::function<void()> onApplicationEvent(
      events::ApplicationEventType id,
      std::function<void(const std::shared_ptr<ApplicationEvent>&)>) override {
    note(fmt::format("listen {}", id));
    return [this, id] { note(fmt::format("unlisten {}", id)); };
  }
  bool emitEvent(const std::shared_ptr<CustomEvent>&) override {
    return false;
  }
  eventPayloadStore* eventPayloads() override {
    return nullptr;
  }

  void cancelWindowCalls(unsigned windowID) override {
    note(fmt::format("cancel calls of {}", windowID));
  }
  void dropWindowStreams(unsigned windowID) override {
    note(fmt::format("drop streams of {}", windowID));
  }
  void windowClosed(unsigned windowID) override {
    note(fmt::format("closed {}", windowID));
  }

  const WindowsOptions& windowsOptions() override {
    return options_;
  }
  const std::vector<std::uint8_t>& icon() override {
    return icon_;
  }
  const std::function<void(const Error&)>& errorHandler() override {
    return errorHandler_;
  }
  std::optional<std::map<std::string, nlohmann::json>> runtimeFlags() override {
    return std::nullopt;
  }
  void setCapabilities(internal::capabilities::Capabilities) override {}

  void handleError(const Error& err) override {
    note("error " + err.Text());
  }
  [[noreturn]] void handleFatalError(const Error& err) override {
    ADD_FAILURE() << "fatal: " << err.Text();
    std::abort();
  }
  void handleWarning(const std::string& text) override {
    note("warning " + text);
  }
  void info(std::string_view, std::initializer_list<logging::Attr>) override {}
  void debug(std::string_view, std::initializer_list<logging::Attr>) override {}
  void logOnTask(logging::Level, std::string_view message, std::vector<logging::Attr>) override {
    note("log " + std::string(message));
  }

  // Takes the lines noted so far.
  std::vector<std::string> take() {
    std::lock_guard guard(mu_);
    return std::exchange(lines_, {});
  }

  std::optional<unsigned> current;

 private:
  void note(std::string line) {
    std::lock_guard guard(mu_);
    lines_.push_back(std::move(line));
  }

  std::mutex mu_;
  std::vector<std::string> lines_;
  conc::Context context_ = conc::Background();
  ScreenManager screens_;
  WindowsOptions options_;
  std::vector<std::uint8_t> icon_;
  std::function<void(const Error&)> errorHandler_;
};

WebviewWindowOptions named(std::string name) {
  WebviewWindowOptions o;
  o.Name = std::move(name);
  return o;
}

std::string event(events::WindowEventType id, unsigned window) {
  return fmt::format("event {} of {}", id, window);
}

// The platform's events become the common ones of the window's mapping, each posted to the host
// with the window's id, in the order they happened; a window whose mapping is empty posts none.
TEST(WindowHost, PlatformEventsReachTheHostAsCommonEventsInOrder) {
  recordingWindowHost host;
  auto window = NewWindow(host, named("mapped"));
  WebviewWindowOptions quietOptions = named("quiet");
  quietOptions.Windows.EventMapping = events::WindowEventMapping{};
  auto quiet = NewWindow(host, quietOptions);
  host.take();

  for (events::WindowEventType raised :
       {events::Windows::WindowSetFocus, events::Windows::WindowDidResize,
        events::Windows::WindowKillFocus, events::Windows::WindowMinimise}) {
    quiet->HandleWindowEvent(raised);
    window->HandleWindowEvent(raised);
  }
  const unsigned id = window->ID();
  EXPECT_EQ(host.take(), (std::vector<std::string>{
                             event(events::Common::WindowFocus, id),
                             event(events::Common::WindowDidResize, id),
                             event(events::Common::WindowLostFocus, id),
                             event(events::Common::WindowMinimise, id),
                         }));
}

// Close goes the close button's road: the host hears the closing event. Once that event comes
// back, the window leaves its streams and its pending calls behind and has itself unregistered,
// in that order and once however many closing events arrive.
TEST(WindowHost, ClosingAsksTheHostToReleaseTheWindowOnce) {
  recordingWindowHost host;
  auto window = NewWindow(host, named("closing"));
  const unsigned id = window->ID();
  host.take();

  window->Close();
  EXPECT_EQ(host.take(), std::vector<std::string>{event(events::Common::WindowClosing, id)});

  window->HandleWindowEvent(events::Common::WindowClosing);
  window->HandleWindowEvent(events::Common::WindowClosing);
  EXPECT_TRUE(window->isDestroyed());
  EXPECT_EQ(host.take(), (std::vector<std::string>{
                             fmt::format("drop streams of {}", id),
                             fmt::format("cancel calls of {}", id),
                             fmt::format("closed {}", id),
                         }));
}

// The window's failures go to the host's error handling, each with its own text.
TEST(WindowHost, FailuresAreReportedToTheHost) {
  recordingWindowHost host;
  WebviewWindowOptions o = named("faulty");
  o.KeyBindings["ctrl+nosuchkey"] = [](const std::shared_ptr<Window>&) {};
  auto window = NewWindow(host, o);
  window->Run();
  window->Error(fenro::Error("broken"));

  std::vector<std::string> lines = host.take();
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_TRUE(lines[0].starts_with("error invalid keybinding: ")) << lines[0];
  EXPECT_EQ(lines[1], "error window 'faulty' cannot run: this build has no native windows");
  EXPECT_EQ(lines[2], "error in window 'faulty': broken");
  EXPECT_EQ(window->impl(), nullptr);
}

// Keys no binding of the window takes go on to the application's bindings, with the window; keys
// the window binds stay with it.
TEST(WindowHost, UnboundKeysGoOnToTheHost) {
  recordingWindowHost host;
  auto window = NewWindow(host, named("keys"));
  auto own = std::make_shared<std::atomic<int>>(0);
  window->RegisterKeyBinding("ctrl+k", [own](const std::shared_ptr<Window>&) { ++*own; });
  host.take();

  EXPECT_TRUE(window->processKeyBinding("Ctrl+K"));
  EXPECT_TRUE(window->processKeyBinding("Ctrl+J"));
  // The window's own binding runs on a task of its own.
  EXPECT_TRUE(eventually([&] { return own->load() == 1; }));
  EXPECT_EQ(host.take(), std::vector<std::string>{"keys Ctrl+J of keys"});
}

// The manager hands each window it makes to the host to run, and knows the current window only
// from what the host reports.
TEST(WindowHost, TheManagerRunsWindowsAndFindsTheCurrentOneThroughTheHost) {
  recordingWindowHost host;
  WindowManager manager(host);
  EXPECT_EQ(&manager.host(), &host);
  auto first = manager.NewWithOptions(named("first"));
  auto second = manager.NewWithOptions(named("second"));
  EXPECT_EQ(host.take(), (std::vector<std::string>{"run first", "run second"}));

  EXPECT_EQ(manager.Current(), nullptr);
  host.current = second->ID();
  EXPECT_EQ(manager.Current(), second);
  host.current = 0;
  EXPECT_EQ(manager.Current(), nullptr);
}

}  // namespace
}  // namespace fenro::application
