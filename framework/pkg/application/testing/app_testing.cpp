/*
 * Lets an App run in tests without native parts: a locked message queue plays the main thread's
 * loop, and a fake platform passes each request for a native part to a slot that a test can fill.
 * The slots are set before the application is made; Run then builds the platform application on
 * its own thread, which becomes the main one. Other threads post callback or quit messages, and
 * the loop handles them in order. runningApp owns that thread: start() must come before its
 * platform is used, and wait() or the destructor joins it.
 */
#include "framework/pkg/application/testing/app_testing.hpp"

#include "framework/pkg/application/dialog/dialog.hpp"
#include "framework/pkg/application/menu/menu.hpp"
#include "framework/pkg/application/page_bridge/page_bridge.hpp"
#include "framework/pkg/application/tray/system_tray.hpp"
#include "framework/pkg/application/window/webview_window_impl.hpp"

namespace fenro::application::testing {

namespace {
// These pointers own nothing. Each names the object made last and is valid only while that
// object's owner lives.
std::atomic<testPlatformApp*> lastMade{nullptr};
std::atomic<testClipboard*> lastClipboardMade{nullptr};
}  // namespace

bool testClipboard::setText(const std::string& text) {
  std::lock_guard guard(mu_);
  // The calling thread is noted on reads and writes alike, so a test can check where the clipboard
  // was used.
  callers_.push_back(std::this_thread::get_id());
  text_ = text;
  return true;
}

std::pair<std::string, bool> testClipboard::text() {
  std::lock_guard guard(mu_);
  callers_.push_back(std::this_thread::get_id());
  // A clipboard never written to gives false, while one set to an empty string gives an empty text
  // and true.
  if (!text_) return {"", false};
  return {*text_, true};
}

std::vector<std::thread::id> testClipboard::callers() const {
  std::lock_guard guard(mu_);
  return callers_;
}

// The constructing thread is taken as the main thread, so the object must be made on the thread
// that will call run().
testPlatformApp::testPlatformApp(App& app) : app_(app), mainThread_(std::this_thread::get_id()) {}

// The loop is woken after the lock is let go, so that it does not wake only to wait for the lock.
void testPlatformApp::post(message m) {
  {
    std::lock_guard guard(mu_);
    messages_.push_back(m);
  }
  cv_.notify_one();
}

// On the main thread the callback runs at once, and nothing is recorded or queued. From elsewhere
// the id is recorded and a message wakes the loop.
void testPlatformApp::dispatchOnMainThread(std::uint64_t id) {
  if (isOnMainThread()) {
    app_.runStoredCallback(id);
    return;
  }
  {
    std::lock_guard guard(mu_);
    // Only the latest postedKept ids are kept; the oldest makes room. An id is recorded even when
    // the window is gone and its message is lost.
    if (posted_.size() == postedKept) posted_.pop_front();
    posted_.push_back(id);
    // A post to a destroyed window is lost, as on the system.
    if (!windowAlive_) return;
    messages_.push_back(message::callback);
  }
  cv_.notify_one();
}

std::vector<std::uint64_t> testPlatformApp::postedIDs() const {
  std::lock_guard guard(mu_);
  return {posted_.begin(), posted_.end()};
}

// Does nothing unless the application agrees to quit. Cleanup comes first, while the hidden window
// still takes posts.
void testPlatformApp::destroy() {
  if (!app_.shouldQuit()) return;
  app_.cleanup();
  bool wasAlive = false;
  {
    std::lock_guard guard(mu_);
    // Only the flag is read under the lock, because destroyHiddenWindow takes the same lock
    // itself. If destroy is entered again, the flag is false and the quit is not asked for a
    // second time.
    wasAlive = windowAlive_;
  }
  if (wasAlive) {
    destroyHiddenWindow();
    // The destroyed window's WM_DESTROY asks for the quit once more.
    app_.Quit();
  }
  // A quit may already be queued by the window's destruction; run returns at the first one it
  // takes.
  postQuit();
}

void testPlatformApp::destroyHiddenWindow() {
  std::lock_guard guard(mu_);
  windowAlive_ = false;
  // Callbacks still waiting go with the window: a queue of two callbacks becomes a single quit.
  std::erase(messages_, message::callback);
  messages_.push_back(message::quit);
  cv_.notify_one();
}

void testPlatformApp::postQuit() {
  post(message::quit);
}

Result<> testPlatformApp::run() {
  // Set up before the first event is sent to the queue, so that the start event finds it in place.
  setupCommonEvents(app_.Event, app_.queues().applicationEventQueue);
  app_.queues().applicationEventQueue.Send(std::make_shared<ApplicationEvent>(
      events::Windows::ApplicationStarted, emptyApplicationEventContext()));
  // Set before the first wait. A message posted earlier is not lost, since the queue keeps it
  // until the loop takes it.
  looping_.Set();
  for (;;) {
    if (nextMessage() == message::quit) return {};
    app_.invokeCallback();
  }
}

testPlatformApp::message testPlatformApp::nextMessage() {
  std::unique_lock lock(mu_);
  // The condition is tested before sleeping and after each wake, so an earlier post is seen and a
  // spurious wake is harmless.
  cv_.wait(lock, [this] { return !messages_.empty(); });
  const message m = messages_.front();
  messages_.pop_front();
  return m;
}

void testPlatformApp::runModalLoop(const std::function<bool()>& closed) {
  // The condition is looked at only between messages. Code that closes the dialog from another
  // thread must also post something, or the loop goes on waiting.
  while (!closed()) {
    if (nextMessage() == message::quit) {
      // The quit is put back so that the outer loop sees it too and ends; otherwise the
      // application would go on running.
      post(message::quit);
      return;
    }
    app_.invokeCallback();
  }
}

Result<> testPlatformApp::processAndCacheScreens() {
  std::vector<Screen> screens;
  {
    std::lock_guard guard(mu_);
    // The screens are copied so that the layout runs without the lock, and code it calls may use
    // this object.
    screens = screens_;
  }
  return app_.Screen.LayoutScreens(std::move(screens));
}

void testPlatformApp::showAboutDialog(const std::string& name, const std::string& description,
                                      const std::vector<std::uint8_t>& icon) {
  std::lock_guard guard(mu_);
  // Only the icon's size is kept: name "A", description "B" and no icon give "A|B|0".
  aboutBoxes_.push_back(name + "|" + description + "|" + std::to_string(icon.size()));
}

std::vector<std::string> testPlatformApp::aboutBoxes() const {
  std::lock_guard guard(mu_);
  return aboutBoxes_;
}

void testPlatformApp::setScreens(std::vector<Screen> screens) {
  std::lock_guard guard(mu_);
  screens_ = std::move(screens);
}

namespace {

// An empty function becomes an error naming the part. Otherwise its result is passed on as a
// success, even a null pointer.
template <class T>
Result<T> madeBy(const std::string& part, const std::function<T()>& make) {
  if (!make) return std::unexpected(notSupported(part));
  return make();
}

class fakePlatform final : public platform {
 public:
  Result<> handleHelperMode() override {
    // A filled slot decides alone. Without one, a request for helper mode is an error and a normal
    // start succeeds.
    if (slots.handleHelperMode) return slots.handleHelperMode();
    if (helperModeRequested()) return std::unexpected(notSupported("update-helper mode"));
    return {};
  }
  Result<std::unique_ptr<platformApp>> newPlatformApp(App& app) override {
    return madeBy<std::unique_ptr<platformApp>>("platform application",
                                                bind(slots.newPlatformApp, app));
  }
  Result<singleInstanceAcquired> acquireSingleInstance(
      App& app, const SingleInstanceOptions& options) override {
    // This slot takes two arguments and bind handles one, so the empty case is checked here.
    if (!slots.acquireSingleInstance) return std::unexpected(notSupported("single-instance lock"));
    return slots.acquireSingleInstance(app, options);
  }
  Result<std::unique_ptr<globalShortcutImpl>> newGlobalShortcutImpl(App& app) override {
    return madeBy<std::unique_ptr<globalShortcutImpl>>("global shortcuts",
                                                       bind(slots.newGlobalShortcutImpl, app));
  }
  void logPlatformInfo(App& app) override {
    if (slots.logPlatformInfo) slots.logPlatformInfo(app);
  }
  std::map<std::string, nlohmann::json> platformEnvironment(const Options& options) override {
    return slots.platformEnvironment ? slots.platformEnvironment(options)
                                     : std::map<std::string, nlohmann::json>{};
  }
  internal::operatingsystem::OS probeOperatingSystem() override {
    return slots.probeOperatingSystem ? slots.probeOperatingSystem()
                                      : internal::operatingsystem::OS{};
  }
  Result<std::unique_ptr<internal::autostart::autostartImpl>> newAutostartImpl(App& app) override {
    return madeBy<std::unique_ptr<internal::autostart::autostartImpl>>(
        "start with the system", bind(slots.newAutostartImpl, app));
  }
  Result<std::unique_ptr<clipboardImpl>> newClipboard() override {
    return madeBy<std::unique_ptr<clipboardImpl>>("clipboard", slots.newPlatformClipboard);
  }
  Result<std::unique_ptr<messageDialogImpl>> newMessageDialogImpl(MessageDialog& dialog) override {
    return madeBy<std::unique_ptr<messageDialogImpl>>("message dialogs",
                                                      bind(slots.newMessageDialogImpl, dialog));
  }
  Result<std::unique_ptr<openFileDialogImpl>> newOpenFileDialogImpl(
      OpenFileDialogStruct& dialog) override {
    return madeBy<std::unique_ptr<openFileDialogImpl>>("file dialogs",
                                                       bind(slots.newOpenFileDialogImpl, dialog));
  }
  Result<std::unique_ptr<saveFileDialogImpl>> newSaveFileDialogImpl(
      SaveFileDialogStruct& dialog) override {
    return madeBy<std::unique_ptr<saveFileDialogImpl>>("file dialogs",
                                                       bind(slots.newSaveFileDialogImpl, dialog));
  }
  Result<std::unique_ptr<webviewWindowImpl>> newWebviewWindowImpl(WebviewWindow& parent) override {
    return madeBy<std::unique_ptr<webviewWindowImpl>>("native windows",
                                                      bind(slots.newWebviewWindowImpl, parent));
  }
  Result<std::shared_ptr<Transport>> newHTTPTransport(const logging::Logger& logger) override {
    return madeBy<std::shared_ptr<Transport>>("HTTP transport",
                                              bind(slots.newHTTPTransport, logger));
  }
  Result<std::shared_ptr<AssetServer>> newAssetServer(AssetServerOptions options) override {
    if (!slots.newAssetServer) return std::unexpected(notSupported("asset server"));
    // Called directly so that the options can be moved; bind would pass them as an lvalue.
    return slots.newAssetServer(std::move(options));
  }
  Result<std::unique_ptr<streamEndpoint>> newStreamManager(App& app) override {
    return madeBy<std::unique_ptr<streamEndpoint>>("streams", bind(slots.newStreamManager, app));
  }
  Result<std::string> runtimeJS() override {
    return madeBy<std::string>("page runtime", slots.runtimeJS);
  }
  Result<std::unique_ptr<systemTrayImpl>> newSystemTrayImpl(SystemTray& parent) override {
    return madeBy<std::unique_ptr<systemTrayImpl>>("system tray",
                                                   bind(slots.newSystemTrayImpl, parent));
  }
  Result<std::unique_ptr<menuImpl>> newMenuImpl(Menu& menu) override {
    return madeBy<std::unique_ptr<menuImpl>>("native menus", bind(slots.newMenuImpl, menu));
  }

  platformParts slots;

 private:
  // The slot with its argument bound; empty when the slot is.
  template <class R, class P, class A>
  static std::function<R()> bind(const std::function<R(P)>& slot, A& arg) {
    if (!slot) return nullptr;
    // The result refers to the slot and the argument and copies neither. It may be used only
    // within the call that made it, as madeBy does.
    return [&slot, &arg] { return slot(arg); };
  }
};

}  // namespace

platformParts& parts() {
  // Never deleted, so the slots stay usable while other statics are destroyed. They also outlast a
  // single test: what one test sets, the next one finds.
  static auto* shared = new std::shared_ptr<fakePlatform>(std::make_shared<fakePlatform>());
  if (installedPlatform() != *shared) (void)installPlatform(*shared);
  return (*shared)->slots;
}

// Overwrites these two slots on each call and leaves the others as they were.
void installTestPlatform() {
  parts().newPlatformApp = [](App& app) {
    auto made = std::make_unique<testPlatformApp>(app);
    // The raw pointer is stored before ownership passes to the caller.
    lastMade.store(made.get());
    return made;
  };
  parts().newPlatformClipboard = []() -> std::unique_ptr<clipboardImpl> {
    auto made = std::make_unique<testClipboard>();
    lastClipboardMade.store(made.get());
    return made;
  };
}

testPlatformApp* lastPlatform() {
  return lastMade.load();
}

testClipboard* lastClipboard() {
  return lastClipboardMade.load();
}

runningApp::runningApp(Options options) {
  // Installed before the application is made, so the application finds the test platform. A test's
  // own version of either slot must be set after this point.
  installTestPlatform();
  options.DisableDefaultSignalHandler = true;
  app = newApplication(std::move(options), frameworkQueues{});
}

void runningApp::start() {
  // The platform is made on this thread, inside Run: it is the main thread.
  main_ = std::thread([this] { result_.Set(app->Run()); });
  // Run makes the platform before anything else that can block.
  for (;;) {
    // Null until Run has made the platform. The cast holds only while the slot makes a
    // testPlatformApp.
    if (platformApp* p = app->impl()) {
      platform = static_cast<testPlatformApp*>(p);
      break;
    }
    // Run ended without a platform being seen; `platform` stays unset, and wait() gives the
    // result.
    if (result_.TryGet() != nullptr) return;
    std::this_thread::yield();
  }
  while (!platform->looping() && result_.TryGet() == nullptr) std::this_thread::yield();
}

// Needs start() first, since only its thread sets the result. A second call skips the join and
// reads the stored result again.
Result<> runningApp::wait() {
  if (!joined_ && main_.joinable()) {
    main_.join();
    joined_ = true;
  }
  return result_.Wait();
}

runningApp::~runningApp() {
  // A test that did not wait still has a running thread, and destroying a joinable std::thread
  // ends the process. The queues are closed only after the join, when the loop no longer uses
  // them.
  if (main_.joinable()) {
    app->Quit();
    main_.join();
  }
  app->queues().closeAll();
}

Options reportingTo(const std::shared_ptr<errorLog>& log) {
  Options options;
  options.ErrorHandler = [log](const Error& err) { log->add(err.Text()); };
  return options;
}

WebviewWindowOptions named(std::string name) {
  WebviewWindowOptions options;
  options.Name = std::move(name);
  return options;
}

// Returns once the main thread is blocked. Call it from another thread and set `release` later, or
// the loop never goes on and joining it hangs. `beforeLetGo` runs on the main thread after the
// release, before the next message is handled.
void holdMainThread(App& app, conc::Cell<void> release, std::function<void()> beforeLetGo) {
  conc::Cell<void> held;
  InvokeAsync(app, [held, release, beforeLetGo = std::move(beforeLetGo)] {
    held.Set();
    release.Wait();
    if (beforeLetGo) beforeLetGo();
  });
  held.Wait();
}

}  // namespace fenro::application::testing
