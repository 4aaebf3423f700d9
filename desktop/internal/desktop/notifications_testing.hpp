#pragma once

// The doubles of the toast tests: a toast service that notes every call with its thread and
// answers as the test scripts it, holding a call until the test lets it go when asked to; a
// window whose visibility the test sets and whose scripts it reads; and a controller whose toasts
// go through a running worker to that service, with its settings file in a folder of its own.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/internal/config/config_testing.hpp"
#include "desktop/internal/desktop/desktop_testing.hpp"
#include "desktop/internal/desktop/notification_worker.hpp"
#include "desktop/internal/desktop/notifications.hpp"
#include "framework/pkg/application/host/host.hpp"
#include "framework/pkg/application/testing/window_testing.hpp"
#include "framework/pkg/conc/queue.hpp"

namespace koravel::desktop::testing {

class scriptedBackend final : public notificationBackend {
 public:
  struct call {
    std::string what;  // "startup", "authorize", "send <id>", "shutdown"
    std::thread::id thread;
  };

  // What the next calls answer.
  void failStarts(int times, std::string message = "no toast platform") {
    std::lock_guard guard(mu_);
    failingStarts_ = times;
    startFailure_ = std::move(message);
  }
  void answerAuthorization(fenro::Result<bool> answer) {
    std::lock_guard guard(mu_);
    authorization_ = std::move(answer);
  }
  void failSends(std::optional<std::string> message) {
    std::lock_guard guard(mu_);
    sendFailure_ = std::move(message);
  }
  // Calls of this kind ("authorize", "send") wait inside until release().
  void hold(std::string what) {
    std::lock_guard guard(mu_);
    held_ = std::move(what);
  }
  void release() {
    std::lock_guard guard(mu_);
    held_.clear();
    cv_.notify_all();
  }
  // The shut-down runs `work` on the main thread of the host it was started with, as the toast
  // service revokes its activator; its outcome is kept ("" for success).
  void atShutdownOnMainThread(std::function<fenro::Result<>()> work) {
    std::lock_guard guard(mu_);
    mainThreadWork_ = std::move(work);
  }
  [[nodiscard]] std::optional<std::string> mainThreadOutcome() const {
    std::lock_guard guard(mu_);
    return mainThreadOutcome_;
  }
  // How many calls are waiting inside.
  [[nodiscard]] int waiting() const {
    std::lock_guard guard(mu_);
    return waiting_;
  }

  [[nodiscard]] std::vector<call> calls() const {
    std::lock_guard guard(mu_);
    return calls_;
  }
  [[nodiscard]] std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& c : calls()) out.push_back(c.what);
    return out;
  }
  [[nodiscard]] std::vector<notifications::NotificationOptions> sent() const {
    std::lock_guard guard(mu_);
    return sent_;
  }

  fenro::Result<bool> RequestNotificationAuthorization() override {
    std::unique_lock lock(mu_);
    note(lock, "authorize", "authorize");
    return authorization_;
  }
  fenro::Result<> SendNotification(const notifications::NotificationOptions& options) override {
    std::unique_lock lock(mu_);
    note(lock, "send " + options.ID, "send");
    sent_.push_back(options);
    if (sendFailure_) return std::unexpected(fenro::Error(*sendFailure_));
    return {};
  }
  fenro::Result<> ServiceShutdown() override {
    std::unique_lock lock(mu_);
    note(lock, "shutdown", "shutdown");
    if (!mainThreadWork_ || !host_) return {};
    auto work = mainThreadWork_;
    auto host = host_;
    lock.unlock();
    fenro::Result<> outcome = host->InvokeSyncWithError(work);
    lock.lock();
    mainThreadOutcome_ = outcome ? "" : outcome.error().Text();
    return {};
  }
  fenro::Result<> ServiceStartup(const fenro::conc::Context&,
                                 const fenro::application::ServiceOptions& options) override {
    std::unique_lock lock(mu_);
    note(lock, "startup", "startup");
    host_ = options.Host;
    if (failingStarts_ > 0) {
      --failingStarts_;
      return std::unexpected(fenro::Error(startFailure_));
    }
    return {};
  }

 private:
  // Notes the call and, while calls of its kind are held, waits.
  void note(std::unique_lock<std::mutex>& lock, std::string what, const std::string& kind) {
    calls_.push_back({std::move(what), std::this_thread::get_id()});
    if (held_ != kind) return;
    ++waiting_;
    cv_.wait(lock, [&] { return held_ != kind; });
    --waiting_;
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<call> calls_;
  std::vector<notifications::NotificationOptions> sent_;
  int failingStarts_ = 0;
  std::string startFailure_;
  fenro::Result<bool> authorization_ = true;
  std::optional<std::string> sendFailure_;
  std::string held_;
  int waiting_ = 0;
  std::shared_ptr<fenro::application::ServiceHost> host_;
  std::function<fenro::Result<>()> mainThreadWork_;
  std::optional<std::string> mainThreadOutcome_;
};

// A window of the client as the toasts see it: shown or not, minimised or not, and the scripts it
// was given.
class shownWindow final : public fenro::application::testing::inertWindow {
 public:
  explicit shownWindow(std::string windowName, bool shown = true)
      : name_(std::move(windowName)), visible_(shown) {}

  void show(bool shown, bool minimised = false) {
    std::lock_guard guard(mu_);
    visible_ = shown;
    minimised_ = minimised;
  }
  [[nodiscard]] std::vector<std::string> scripts() const {
    std::lock_guard guard(mu_);
    return scripts_;
  }
  void clear() {
    std::lock_guard guard(mu_);
    scripts_.clear();
  }

  void ExecJS(const std::string& script) override {
    std::lock_guard guard(mu_);
    scripts_.push_back(script);
  }
  bool IsVisible() override {
    std::lock_guard guard(mu_);
    return visible_;
  }
  bool IsMinimised() override {
    std::lock_guard guard(mu_);
    return minimised_;
  }
  std::string Name() const override { return name_; }

 private:
  const std::string name_;
  mutable std::mutex mu_;
  bool visible_;
  bool minimised_ = false;
  std::vector<std::string> scripts_;
};

// The controller with its main, chat and settings windows (all shown), recording rooms and log,
// and the toasts under test over a started worker.
class toastFixture {
 public:
  toastFixture() {
    rooms.attach(app);
    app.notifier = &toasts;
    app.cfg.Server = std::string(kServer);
    app.nonce = std::string(kNonce);
    app.settings = config::pathText(settingsPath());
    app.main = main;
    app.chat = chat;
    app.setup = setup;
    app.logger = logging::Logger(log);
    (void)worker->ServiceStartup(fenro::conc::Background(), {});
  }
  ~toastFixture() {
    backend->release();
    (void)worker->ServiceShutdown();
  }
  toastFixture(const toastFixture&) = delete;
  toastFixture& operator=(const toastFixture&) = delete;

  [[nodiscard]] std::filesystem::path settingsPath() const { return folder / "settings.json"; }
  // Notifications chosen and on, as after a "Yes".
  void chooseNotifications(bool on = true) {
    app.cfg.NotificationChoiceMade = true;
    app.cfg.Notifications = on;
  }

  // Runs the next command that a task sent back to the loop; false when none came.
  [[nodiscard]] bool runReturned() {
    auto next = app.commands.ReceiveFor(std::chrono::seconds(20));
    if (next.status != fenro::conc::RecvStatus::Item) return false;
    app.run(*next.value);
    return true;
  }

  void clearCalls() {
    rooms.clear();
    main->clear();
    chat->clear();
    setup->clear();
  }

  config::testing::scratchFolder folder;
  std::shared_ptr<scriptedBackend> backend = std::make_shared<scriptedBackend>();
  std::shared_ptr<notificationLifecycle> worker = std::make_shared<notificationLifecycle>(backend);
  std::shared_ptr<recordingLog> log = std::make_shared<recordingLog>();
  recordingRooms rooms;
  std::shared_ptr<shownWindow> main = std::make_shared<shownWindow>("main");
  std::shared_ptr<shownWindow> chat = std::make_shared<shownWindow>("chat");
  std::shared_ptr<shownWindow> setup = std::make_shared<shownWindow>("settings");
  desktopApp app;
  // After the controller, which its tasks hold: it goes first and waits for them.
  toastNotifications toasts{worker};
};

}  // namespace koravel::desktop::testing
