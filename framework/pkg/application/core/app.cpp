/*
 * Builds an application object, wires its parts together and publishes it for the whole process.
 * New and newApplication both go through App::create, which asks the platform about helper mode,
 * fills in defaults, runs init and then makes events, streams, bindings, transport and asset
 * server, in an order where later steps use what earlier ones left in the object. A part the
 * platform reports as not supported is left out and the start goes on. Clean-up is queued through
 * OnShutdown as the parts are made. The remaining methods are short paths for logging, errors,
 * shortcuts and platform calls.
 */
#include "framework/pkg/application/core/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "framework/internal/httpmodel/request.hpp"
#include "framework/internal/httpmodel/response.hpp"
#include "framework/internal/operatingsystem/operatingsystem.hpp"
#include "framework/pkg/application/core/event_ipc_transport.hpp"
#include "framework/pkg/application/core/runtime_call_host.hpp"
#include "framework/pkg/application/core/service_host.hpp"
#include "framework/pkg/application/events/event_processor.hpp"
#include "framework/pkg/application/events/payload_store.hpp"
#include "framework/pkg/application/page_bridge/asset_router.hpp"
#include "framework/pkg/application/page_bridge/page_bridge.hpp"
#include "framework/pkg/application/page_bridge/page_origin_guard.hpp"
#include "framework/pkg/application/single_instance/single_instance.hpp"
#include "framework/pkg/application/updater_host/updater_host.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/updater/updater.hpp"

namespace fenro::application {

namespace {

// Stored with release only after init has run and loaded with acquire, so a thread that sees the
// pointer also sees what init wrote. A raw pointer is enough because create never frees an
// application. newApplication replaces the value, New does not.
std::atomic<App*> globalApp{nullptr};

// A platform without hot keys: every registration answers why; nothing is ever registered.
class unsupportedGlobalShortcuts final : public globalShortcutImpl {
 public:
  explicit unsupportedGlobalShortcuts(Error why) : why_(std::move(why)) {}
  Result<> registerShortcut(std::int64_t, const accelerator&) override {
    // Copies the stored error instead of moving it, so the second and later registrations report
    // the same reason as the first.
    return std::unexpected(why_);
  }
  Result<> unregister(std::int64_t) override { return {}; }
  Result<> unregisterAll() override { return {}; }

 private:
  Error why_;
};

// Touches only empty fields: a Name of "Other" stays, an empty one becomes kDefaultName. It has to
// run before the options are moved into the App, since everything later reads them from there.
void applyDefaults(Options& options) {
  if (options.Name.empty()) options.Name = kDefaultName;
  if (options.Description.empty()) options.Description = kDefaultDescription;
  if (options.Windows.WndClass.empty()) options.Windows.WndClass = kDefaultWndClass;
}

}  // namespace

// Allocated on the first call and never deleted, so no static destructor takes the queues away
// from tasks still running while the process exits. The language makes the first call safe against
// concurrent callers.
const frameworkQueues& processQueues() {
  static const frameworkQueues* shared = new frameworkQueues();
  return *shared;
}

void frameworkQueues::closeAll() const {
  applicationEventQueue.Close();
  windowEventQueue.Close();
  webviewRequestQueue.Close();
  windowMessageQueue.Close();
  windowKeyEventQueue.Close();
  dragAndDropQueue.Close();
  menuItemClickQueue.Close();
}

// The first source that has a name wins: the name in the options, then what the service says of
// itself, then the type name. A service with both an options name "a" and a ServiceName of "b" is
// called "a".
std::string Service::getServiceName() const {
  if (!options.Name.empty()) return options.Name;
  if (named_ != nullptr) return named_->ServiceName();
  return typeName_;
}

App* globalApplication() {
  return globalApp.load(std::memory_order_acquire);
}

// Backs the InvokeSync family that takes no application, turning a call made before New into a
// fatal message instead of a null dereference.
App& detail::requireApp() {
  App* app = globalApplication();
  if (app == nullptr) panics::Fatal("no application: New was not called");
  return *app;
}

App::App(Options options, frameworkQueues queues, std::shared_ptr<application::platform> platform)
    : options_(std::move(options)), queues_(std::move(queues)), platform_(std::move(platform)) {}

// Defined here and not in the header, where types such as EventProcessor and eventPayloadStore are
// only declared: destroying a unique_ptr needs the complete type.
App::~App() = default;

// Returns a copy, so the caller holds nothing that a later setCapabilities on another thread could
// change.
internal::capabilities::Capabilities App::Capabilities() const {
  std::lock_guard lock(capabilitiesLock_);
  return capabilities_;
}

void App::serveEventPayload(internal::httpmodel::ResponseWriter& w,
                            const internal::httpmodel::Request& r) {
  // The qualified name reaches the free function; unqualified, the member of the same name would
  // hide it.
  application::serveEventPayload(eventPayloads.get(), w, r);
}

void App::setCapabilities(internal::capabilities::Capabilities capabilities) {
  std::lock_guard lock(capabilitiesLock_);
  capabilities_ = std::move(capabilities);
}

// Sets up what the later steps of create rely on. Logger is assigned before the autostart attempt
// because handleError falls back to it when the options have no ErrorHandler.
void App::init() {
  auto [ctx, cancel] = conc::WithCancel(conc::Background());
  ctx_ = ctx;
  cancel_ = cancel;
  Logger = options_.Logger;
  pid_ = internal::operatingsystem::ProcessID();
  // Without platform support the default-constructed manager stays in place silently. Other errors
  // are reported, but do not stop the start.
  if (auto backend = platform_->newAutostartImpl(*this)) {
    Autostart = AutostartManager(std::move(*backend));
  } else if (!errs::Is(backend.error(), ErrNotSupported())) {
    handleError(backend.error());
  }
  GlobalShortcut = std::make_unique<GlobalShortcutManager>(*this);
  // Captures this, which stays valid because create never frees the application.
  handleMenuItemClicked = [this](std::uint64_t id) { Menu.handleMenuItemClicked(id); };
  Updater = updater::New(std::make_shared<updaterHost>(roomHosts_));
  serviceHost_ = std::make_shared<appServiceHost>(*this);
}

bool App::isRunning() {
  std::lock_guard guard(runLock_);
  return running_;
}

std::shared_ptr<application::Menu> App::NewMenu() {
  return Menu.New();
}

// With `once` set, an existing application is returned and the given options and queues are
// dropped. Without it, a new application is built each time and becomes the process-wide one.
App* App::create(Options options, frameworkQueues queues, bool once) {
  std::shared_ptr<application::platform> platform = installedPlatform();
  // Before anything else: in update-helper mode the process ends inside this check, and a
  // platform that cannot be the helper must not start as the program instead.
  if (Result<> helper = platform->handleHelperMode(); !helper) {
    panics::handleFatalError(errs::Wrapf(helper.error(), "cannot start"));
  }
  if (once) {
    if (App* existing = globalApp.load(std::memory_order_acquire)) return existing;
  }
  applyDefaults(options);

  // Never freed: the process-wide application lives until the process ends.
  App* app = new App(std::move(options), std::move(queues), std::move(platform));
  app->init();
  // From here on globalApplication returns the new object, although bindings, transport and asset
  // server are still to be made. Code running during those steps can find the application but must
  // not expect them yet.
  globalApp.store(app, std::memory_order_release);
  // Both hosts are handed over as pointers to members of the application, which is sound only
  // because the application is never freed.
  setProcessHost<windowHost>(&app->windowHost_);
  setProcessHost<menuHost>(&app->roomHosts_);
  // Routes reported errors into handleError, so the application's own ErrorHandler gets them when
  // it has one.
  panics::SetReporter({
      .panicHandler = app->options_.PanicHandler,
      .handleError = [app](const Error& err) { app->handleError(err); },
  });

  app->platform_->logPlatformInfo(*app);

  app->customEventProcessor = NewFenroEventProcessor(
      [app](const std::shared_ptr<CustomEvent>& event) { app->Event.dispatch(event); });
  // The store exists before its shutdown task is queued, and this task is queued ahead of those
  // for streams, transport and the application's own OnShutdown.
  app->eventPayloads = std::make_unique<eventPayloadStore>();
  app->OnShutdown([app] { app->eventPayloads->close(); });
  app->makeStreams();
  app->bindings = std::make_shared<Bindings>(BindingsOptions{
      .MarshalError = app->options_.MarshalError,
      .Aliases = app->options_.BindAliases,
      .Logger = app->Logger,
      .PanicHandler = app->options_.PanicHandler,
  });
  // Must follow the bindings, which it takes, and precede startTransport, which dereferences it.
  app->messageProcessor = std::make_unique<MessageProcessor>(
      app->Logger, std::make_shared<appRuntimeHost>(*app), app->bindings);
  // The transport comes before the asset server, which asks it for its page script, its HTTP
  // handler and whether it serves assets itself.
  app->startTransport();
  app->makeAssetServer();

  if (!app->options_.KeyBindings.empty()) {
    app->KeyBinding.replace(canonicalKeyBindings(
        app->options_.KeyBindings, [app](const Error& err) { app->handleError(err); }));
  }
  if (app->options_.OnShutdown) app->OnShutdown(app->options_.OnShutdown);

  // Three outcomes: another instance runs, and this process ends with ExitCode; the lock failed,
  // which is fatal; or the lock is ours, and its manager is kept in the application.
  if (app->options_.SingleInstance) {
    Result<singleInstanceAcquired> acquired =
        app->platform_->acquireSingleInstance(*app, *app->options_.SingleInstance);
    if (!acquired) {
      app->handleFatalError(
          errs::Wrapf(acquired.error(), "failed to initialize single instance manager"));
    }
    singleInstanceAcquired got = std::move(*acquired);
    if (got.alreadyRunning) {
      if (got.manager) {
        // A failed hand-off is only reported. The process still exits below, so a first instance
        // that does not respond never leads to a second one running.
        if (auto sent = got.manager->notifyFirstInstance(); !sent) {
          app->handleError(errs::Wrapf(sent.error(), "failed to notify first instance"));
        }
      }
      // _Exit does not flush stdio and runs neither static destructors nor the queued shutdown
      // tasks, so buffered output would be lost without these two calls.
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(app->options_.SingleInstance->ExitCode);
    }
    // Looked at only after alreadyRunning, so a result carrying both exits with the configured
    // code instead of as a fatal error.
    if (got.err) {
      app->handleFatalError(errs::Wrapf(*got.err, "failed to initialize single instance manager"));
    }
    app->singleInstanceManager_ = std::move(got.manager);
  }
  return app;
}

// A transport in the options takes precedence over the platform's. With neither, the application
// runs without one and page events go through EventIPCTransport.
void App::startTransport() {
  transport = options_.Transport;
  if (!transport) {
    if (auto made = platform_->newHTTPTransport(Logger)) {
      transport = std::move(*made);
    } else if (errs::Is(made.error(), ErrNotSupported())) {
      debug("Running without a transport", {{"reason", made.error().Text()}});
    } else {
      handleFatalError(errs::Wrapf(made.error(), "failed to make the transport"));
    }
  }
  if (transport) {
    // Start receives the context made in init and the message processor, so both must exist by
    // now. The stop task is queued only once starting has succeeded.
    if (auto started = transport->Start(ctx_, *messageProcessor); !started) {
      handleFatalError(errs::Wrapf(started.error(), "failed to start custom transport"));
    }
    OnShutdown([this] {
      if (auto stopped = transport->Stop(); !stopped) {
        handleError(errs::Wrapf(stopped.error(), "failed to stop custom transport"));
      }
    });
  }
  // A transport that also listens to events becomes the page receiver itself. The cast of a null
  // pointer gives null, so having no transport takes the else branch too.
  if (auto listener = std::dynamic_pointer_cast<FenroEventListener>(transport)) {
    Event.addPageReceiver(std::move(listener));
  } else {
    Event.addPageReceiver(std::make_shared<EventIPCTransport>(*this));
  }
}

namespace {

// The page runtime is produced once, on the first request for it; a platform without it has
// none to serve.
std::function<std::optional<std::string>()> producedOnce(App& app,
                                                         application::platform& platform) {
  struct cache {
    std::once_flag once;
    std::optional<std::string> text;
  };
  // The cache sits behind a shared_ptr because std::function needs a copyable callable and
  // once_flag cannot be copied; copies of the function therefore share one result. A returned
  // error also uses up the single attempt: later calls get no text and do not ask the platform
  // again.
  return [&app, &platform, c = std::make_shared<cache>()] {
    std::call_once(c->once, [&] {
      Result<std::string> made = platform.runtimeJS();
      if (made) {
        c->text = std::move(*made);
      } else if (!errs::Is(made.error(), ErrNotSupported())) {
        app.handleError(errs::Wrapf(made.error(), "cannot make the page runtime"));
      }
    });
    return c->text;
  };
}

}  // namespace

// Has to run before makeAssetServer, which adds the stream route only when `streams` is set.
void App::makeStreams() {
  Result<std::unique_ptr<streamEndpoint>> made = platform_->newStreamManager(*this);
  if (!made) {
    if (!errs::Is(made.error(), ErrNotSupported())) {
      handleFatalError(errs::Wrapf(made.error(), "failed to make the stream manager"));
    }
    return;
  }
  streams = std::move(*made);
  OnShutdown([this] { streams->close(); });
}

void App::HandleStream(const std::string& name, StreamHandler handler) {
  if (streams) streams->handleStream(name, std::move(handler));
}

// Gives no token both for an unknown id and for a window that is not a WebviewWindow.
std::optional<std::string> App::pageTokenOf(unsigned windowID) const {
  auto [window, found] = Window.GetByID(windowID);
  auto* webview = found ? dynamic_cast<WebviewWindow*>(window.get()) : nullptr;
  if (webview == nullptr) return std::nullopt;
  return webview->pageToken();
}

// Collects the routes, builds the middleware chain and hands both to the platform's asset server.
// The transport pointer is copied into the script route, so it must already have been chosen.
void App::makeAssetServer() {
  frameworkRoutes routes{
      .eventPayload = [this](internal::httpmodel::ResponseWriter& w,
                             const internal::httpmodel::Request& r) { serveEventPayload(w, r); },
      .runtimeJS = producedOnce(*this, *platform_),
      .transportJS = [t = transport]() { return t ? t->JSClient() : std::nullopt; },
      .fatal = [this](const Error& err) { handleFatalError(err); },
  };
  if (streams) {
    routes.stream = [this](internal::httpmodel::ResponseWriter& w,
                           const internal::httpmodel::Request& r) { streams->serveStream(w, r); };
  }
  // The guard comes first: nothing behind it sees a runtime call or a stream request of a page
  // that is not the framework's own.
  std::vector<internal::assetserver::Middleware> chain{
      pageOriginGuard([this](unsigned windowID) { return pageTokenOf(windowID); },
                      [this](const std::string& line) { warning("{}", line); }),
      options_.Assets.Middleware, frameworkAssetRouter(std::move(routes))};
  // Appended last, so the transport's handler sits behind the guard, the application's middleware
  // and the framework's own paths.
  if (auto* withHandler = dynamic_cast<TransportHTTPHandler*>(transport.get())) {
    chain.push_back(withHandler->Handler());
  }
  auto server = platform_->newAssetServer({
      .Handler = options_.Assets.Handler,
      .Middleware = internal::assetserver::ChainMiddleware(std::move(chain)),
      .Logger = options_.Assets.DisableLogging ? logging::Logger() : Logger,
  });
  // Returning here leaves `assets` null, and the transport is not asked to serve assets either.
  if (!server && errs::Is(server.error(), ErrNotSupported())) {
    debug("Running without an asset server", {{"reason", server.error().Text()}});
    return;
  }
  if (!server) handleFatalError(errs::Wrapf(server.error(), "application initialisation failed"));
  assets = std::move(*server);
  // The callback holds its own shared_ptr to the server, so the server lives as long as the
  // transport keeps the callback.
  if (auto* serving = dynamic_cast<AssetServerTransport*>(transport.get())) {
    auto served = serving->ServeAssets(
        [server = assets](internal::httpmodel::ResponseWriter& w,
                          const internal::httpmodel::Request& r) { server->ServeHTTP(w, r); });
    if (!served) {
      handleFatalError(
          errs::Wrapf(served.error(), "failed to configure transport for serving assets"));
    }
    debug("Transport configured to serve assets");
  }
}

App* New(Options options) {
  return App::create(std::move(options), processQueues(), true);
}

App* newApplication(Options options, frameworkQueues queues) {
  // Kept reachable: each lives until the process ends, like the process-wide one.
  static auto* made = new std::vector<App*>();
  static std::mutex mu;
  // Runs outside the lock: the mutex guards only the vector, and building an application can take
  // long or end the process.
  App* app = App::create(std::move(options), std::move(queues), false);
  std::lock_guard guard(mu);
  made->push_back(app);
  return app;
}

// --- logging and errors

void App::logOnTask(logging::Level level, std::string_view message,
                    std::vector<logging::Attr> attrs) {
  // Checked before spawning, so a disabled level costs neither a task nor a copy of the message.
  // Past this point the text is copied, because the caller's view may be gone when the task runs.
  if (!Logger.Enabled(level)) return;
  conc::Spawn([logger = Logger, level, msg = std::string(message), list = std::move(attrs)] {
    logger.Log(level, msg, std::span<const logging::Attr>(list));
  });
}

void App::info(std::string_view message, std::initializer_list<logging::Attr> attrs) {
  logOnTask(logging::Level::Info, message, std::vector<logging::Attr>(attrs));
}

void App::debug(std::string_view message, std::initializer_list<logging::Attr> attrs) {
  logOnTask(logging::Level::Debug, message, std::vector<logging::Attr>(attrs));
}

// The application's handler replaces the logger; a warning goes to one of them, not both.
// handleError follows the same rule.
void App::handleWarning(const std::string& text) {
  if (options_.WarningHandler) {
    options_.WarningHandler(text);
    return;
  }
  Logger.Warn(text);
}

void App::handleError(const Error& err) {
  if (options_.ErrorHandler) {
    options_.ErrorHandler(err);
    return;
  }
  Logger.Error(err.Text());
}

void App::handleFatalError(const Error& err) {
  panics::handleFatalError(err);
}

// --- globalShortcutHost

Result<> App::invokeSyncWithError(std::function<Result<>()> work) {
  return InvokeSyncWithError(*this, std::move(work));
}

void App::runOnTask(std::function<void()> callback) {
  conc::Spawn(std::move(callback));
}

std::unique_ptr<globalShortcutImpl> App::newGlobalShortcutImpl() {
  Result<std::unique_ptr<globalShortcutImpl>> made = platform_->newGlobalShortcutImpl(*this);
  if (made) return std::move(*made);
  return std::make_unique<unsupportedGlobalShortcuts>(made.error());
}

// --- platform forwards

void App::Hide() {
  // impl() is null before Run, so an early call is dropped, not remembered for later. Show and
  // SetIcon behave the same way.
  if (platformApp* p = impl()) p->hide();
}
void App::Show() {
  if (platformApp* p = impl()) p->show();
}
void App::SetIcon(const std::vector<std::uint8_t>& icon) {
  if (platformApp* p = impl()) p->setIcon(icon);
}

}  // namespace fenro::application
