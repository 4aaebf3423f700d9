#pragma once

// A platform application for tests: a real message loop on the thread that calls Run, fed by a
// queue standing in for the hidden window's messages.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/application/core/app.hpp"

namespace fenro::application::testing {

class testPlatformApp final : public platformApp {
 public:
  explicit testPlatformApp(App& app);

  std::map<std::string, nlohmann::json> GetFlags(const Options& options) override {
    return options.Flags;
  }
  void destroy() override;
  void dispatchOnMainThread(std::uint64_t id) override;
  std::string getAccentColor() override { return "rgb(10,20,30)"; }
  unsigned getCurrentWindowID() override { return currentWindowID.load(); }
  void hide() override {}
  bool isDarkMode() override { return false; }
  bool isOnMainThread() override { return std::this_thread::get_id() == mainThread_; }
  std::string name() override { return "test"; }
  void on(events::ApplicationEventType) override {}
  Result<> run() override;
  void setIcon(const std::vector<std::uint8_t>&) override {}
  void show() override {}
  // Notes the box (see aboutBoxes).
  void showAboutDialog(const std::string& name, const std::string& description,
                       const std::vector<std::uint8_t>& icon) override;
  // Lays out the screens given to setScreens.
  Result<> processAndCacheScreens() override;

  // What the next screen refresh reports as the system's monitors.
  void setScreens(std::vector<Screen> screens);

  // Like the system destroying the hidden window: queued wake-ups are lost and the loop ends.
  void destroyHiddenWindow();
  // Like the last window closing: the loop ends after what is queued, without the quit sequence.
  void postQuit();
  // Called inside a closure, like a dialog's own message loop: handles wake-ups until `closed`
  // holds, which it asks before each wait. A quit met on the way is left for the outer loop.
  void runModalLoop(const std::function<bool()>& closed);
  // Whether the loop has started.
  [[nodiscard]] bool looping() const { return looping_.IsSet(); }
  // The ids of the latest wake-ups posted, oldest first: at most postedKept, so that a long run
  // (a benchmark) does not grow the list for ever.
  std::vector<std::uint64_t> postedIDs() const;
  static constexpr std::size_t postedKept = 1024;
  // The about boxes shown so far, as "name|description|<icon size>".
  [[nodiscard]] std::vector<std::string> aboutBoxes() const;

  std::atomic<unsigned> currentWindowID{0};

 private:
  enum class message { callback, quit };
  void post(message m);
  // Waits for the next message and takes it out.
  message nextMessage();

  App& app_;
  std::thread::id mainThread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<message> messages_;
  bool windowAlive_ = true;
  std::deque<std::uint64_t> posted_;
  std::vector<Screen> screens_;
  std::vector<std::string> aboutBoxes_;
  conc::Cell<void> looping_;
};

// A clipboard in memory that notes the thread of every call.
class testClipboard final : public clipboardImpl {
 public:
  bool setText(const std::string& text) override;
  // Not ok until a text was set.
  std::pair<std::string, bool> text() override;
  [[nodiscard]] std::vector<std::thread::id> callers() const;

 private:
  mutable std::mutex mu_;
  std::optional<std::string> text_;
  std::vector<std::thread::id> callers_;
};

// What callbacks on several threads saw, in the order they added it.
template <class T>
class seenList {
 public:
  void add(T v) {
    std::lock_guard guard(mu_);
    items_.push_back(std::move(v));
    cv_.notify_all();
  }
  [[nodiscard]] std::vector<T> get() const {
    std::lock_guard guard(mu_);
    return items_;
  }
  [[nodiscard]] std::size_t size() const {
    std::lock_guard guard(mu_);
    return items_.size();
  }
  void clear() {
    std::lock_guard guard(mu_);
    items_.clear();
  }
  // False when fewer than `n` items were seen within `timeout`.
  [[nodiscard]] bool waitSize(std::size_t n,
                              std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return items_.size() >= n; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<T> items_;
};

// Errors an application reported. Held through a shared pointer, since late tasks may still report
// after a test has ended.
struct errorLog : seenList<std::string> {};
[[nodiscard]] Options reportingTo(const std::shared_ptr<errorLog>& log);

// Window options that set only the name.
[[nodiscard]] WebviewWindowOptions named(std::string name);

// The parts of the platform host tests run on, each made by its slot. An empty slot answers
// ErrNotSupported, as a platform without the part does; an empty helper-mode slot checks the
// environment as a platform without helper mode does.
struct platformParts {
  std::function<Result<>()> handleHelperMode;
  std::function<std::unique_ptr<platformApp>(App&)> newPlatformApp;
  std::function<singleInstanceAcquired(App&, const SingleInstanceOptions&)> acquireSingleInstance;
  std::function<std::unique_ptr<globalShortcutImpl>(App&)> newGlobalShortcutImpl;
  std::function<void(App&)> logPlatformInfo;
  std::function<std::map<std::string, nlohmann::json>(const Options&)> platformEnvironment;
  std::function<internal::operatingsystem::OS()> probeOperatingSystem;
  std::function<std::unique_ptr<internal::autostart::autostartImpl>(App&)> newAutostartImpl;
  std::function<std::unique_ptr<clipboardImpl>()> newPlatformClipboard;
  std::function<std::unique_ptr<messageDialogImpl>(MessageDialog&)> newMessageDialogImpl;
  std::function<std::unique_ptr<openFileDialogImpl>(OpenFileDialogStruct&)> newOpenFileDialogImpl;
  std::function<std::unique_ptr<saveFileDialogImpl>(SaveFileDialogStruct&)> newSaveFileDialogImpl;
  std::function<std::unique_ptr<webviewWindowImpl>(WebviewWindow& parent)> newWebviewWindowImpl;
  std::function<std::shared_ptr<Transport>(const logging::Logger&)> newHTTPTransport;
  std::function<Result<std::shared_ptr<AssetServer>>(AssetServerOptions)> newAssetServer;
  std::function<std::unique_ptr<streamEndpoint>(App&)> newStreamManager;
  std::function<std::string()> runtimeJS;
  std::function<std::unique_ptr<systemTrayImpl>(SystemTray& parent)> newSystemTrayImpl;
  std::function<std::unique_ptr<menuImpl>(Menu&)> newMenuImpl;
};

// The parts of the test platform, which this installs (again, when another was installed since).
[[nodiscard]] platformParts& parts();

// Puts the test platform's parts back as they were, however the test ends.
struct savedFactories {
  ~savedFactories() { parts() = saved; }
  platformParts saved = parts();
};

// Makes Run create a testPlatformApp (`last` then points at it), and the clipboard manager a
// testClipboard (likewise).
void installTestPlatform();
[[nodiscard]] testPlatformApp* lastPlatform();
[[nodiscard]] testClipboard* lastClipboard();

using internal::testsupport::eventually;

// An application with queues of its own whose Run runs on a thread of its own.
class runningApp {
 public:
  explicit runningApp(Options options);
  ~runningApp();
  runningApp(const runningApp&) = delete;
  runningApp& operator=(const runningApp&) = delete;

  // Starts Run and waits until its loop is running.
  void start();
  // Waits for Run to return and gives its result.
  Result<> wait();

  App* app;
  testPlatformApp* platform = nullptr;

 private:
  std::thread main_;
  conc::Cell<Result<>> result_;
  bool joined_ = false;
};

// Keeps the main thread busy in a closure of its own until `release` is set, so that the
// dispatches made meanwhile are stored; `beforeLetGo` runs on the main thread as it lets go.
void holdMainThread(App& app, conc::Cell<void> release, std::function<void()> beforeLetGo = {});

}  // namespace fenro::application::testing
