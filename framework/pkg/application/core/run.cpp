#include <algorithm>
#include <functional>
#include <map>
#include <variant>

#include "framework/internal/mailbox/mailbox.hpp"
#include "framework/internal/signal/signal.hpp"
#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/core/webview_asset_request.hpp"
#include "framework/pkg/application/page_bridge/page_bridge.hpp"
#include "framework/pkg/conc/select.hpp"
#include "framework/pkg/conc/task.hpp"

namespace fenro::application {

namespace {

// Reads one queue for ever (until it is closed), handling each item on a task of its own so a
// slow handler never holds up the queue.
template <class T, class H>
void startDispatcher(const conc::Queue<T>& queue, H handle) {
  conc::Spawn([queue, handle] {
    while (std::optional<T> item = queue.Receive()) {
      conc::Spawn([handle, item = std::move(*item)] { handle(item); });
    }
  });
}

// A window's page message or one of its events.
using windowWork = std::variant<windowMessage, windowEvent>;

// Reads the queues of page messages and of window events for ever (until they are closed),
// handing each window's messages and events in the order they came to a mailbox of the window's
// own: one at a time per window, windows side by side, so a slow handler holds up only its own
// window's later work, and a minimise never overtakes the restore after it.
void startPerWindowDispatcher(const conc::Queue<windowMessage>& messages,
                              const conc::Queue<windowEvent>& events,
                              std::function<void(const windowWork&)> handle) {
  conc::Spawn([messages, events, handle = std::move(handle)] {
    // Only this task touches the map. An idle mailbox has nothing in flight, so dropping it loses
    // nothing and lets no later item overtake; the map keeps only the windows at work.
    std::map<unsigned, internal::mailbox::Mailbox<windowWork>> lanes;
    auto route = [&](unsigned window, windowWork work) {
      std::erase_if(lanes, [window](const auto& lane) {
        return lane.first != window && lane.second.Pending() == 0;
      });
      lanes.try_emplace(window, handle).first->second.Send(std::move(work));
    };
    auto onMessage = [&](std::optional<windowMessage>& message) {
      if (message) route(message->windowId, std::move(*message));
    };
    auto onEvent = [&](std::optional<windowEvent>& event) {
      if (event) route(event->WindowID, *event);
    };
    bool messagesOpen = true;
    bool eventsOpen = true;
    while (messagesOpen && eventsOpen) {
      conc::Select(conc::OnReceive(messages,
                                   [&](std::optional<windowMessage> message) {
                                     messagesOpen = message.has_value();
                                     onMessage(message);
                                   }),
                   conc::OnReceive(events, [&](std::optional<windowEvent> event) {
                     eventsOpen = event.has_value();
                     onEvent(event);
                   }));
    }
    // One queue closed: the other is read alone until it closes too.
    for (std::optional<windowMessage> m; messagesOpen && (m = messages.Receive());) onMessage(m);
    for (std::optional<windowEvent> e; eventsOpen && (e = events.Receive());) onEvent(e);
  });
}

}  // namespace

Result<> App::Run() {
  {
    std::lock_guard guard(runLock_);
    if (starting_ || running_) {
      return std::unexpected(Error("application is running or a previous run has failed"));
    }
    starting_ = true;
  }

  Result<std::unique_ptr<platformApp>> made = platform_->newPlatformApp(*this);
  if (!made) return std::unexpected(errs::Wrapf(made.error(), "cannot run the application"));
  implOwner_ = std::move(*made);
  impl_.store(implOwner_.get(), std::memory_order_release);

  std::optional<Error> startError;
  std::optional<Error> loopError;
  std::vector<Service> registered;
  {
    std::lock_guard guard(servicesLock_);
    registered.swap(options_.Services);
  }
  std::vector<Service> started;
  for (Service& service : registered) {
    if (auto r = startupService(service); !r) {
      startError = errs::Wrapf(r.error(), "error starting service '{}'", service.getServiceName());
      break;
    }
    started.push_back(service);
    std::lock_guard guard(servicesLock_);
    options_.Services = started;
  }

  if (!startError) {
    startDispatchers();
    std::vector<std::shared_ptr<runnable>> pending;
    {
      std::lock_guard guard(runLock_);
      running_ = true;
      pending.swap(pendingRun_);
    }
    GlobalShortcut->flushPending();
    for (auto& r : pending) conc::Spawn([r] { r->Run(); });
    if (!options_.Icon.empty()) implOwner_->setIcon(options_.Icon);
    setupSignalHandler();
    // A loop that broke down is not a clean end; it is reported once the services are down.
    if (Result<> looped = implOwner_->run(); !looped) loopError = looped.error();
    mainLoopEnded();
  }

  cancel_();
  shutdownServices();
  cancel_();
  if (startError) {
    // Nothing runs on the main thread any more; release whoever still waits for it.
    mainLoopEnded();
    return std::unexpected(*startError);
  }
  if (loopError) return std::unexpected(*loopError);
  return {};
}

Result<> App::startupService(Service& service) {
  if (Result<> bound = service.bindMethods(*bindings); !bound) {
    return std::unexpected(errs::Wrapf(bound.error(), "cannot bind service methods"));
  }
  if (!service.options.Route.empty() && assets)
    assets->AttachServiceHandler(service.options.Route, serviceRoute(service));
  if (StartableService* s = service.startup()) {
    debug("Starting up service:", {{"name", service.getServiceName()}});
    ServiceOptions options = service.options;
    if (!options.Host) options.Host = serviceHost_;
    return s->ServiceStartup(ctx_, options);
  }
  return {};
}

namespace {

namespace httpmodel = internal::httpmodel;

}  // namespace

httpmodel::Handler App::serviceRoute(const Service& service) {
  if (HTTPService* http = service.http()) {
    // The handler keeps the instance alive as long as the asset server keeps the route.
    return
        [instance = service.Instance(), http](
            httpmodel::ResponseWriter& w, const httpmodel::Request& r) { http->ServeHTTP(w, r); };
  }
  return
      [text = fmt::format("Service '{}' does not handle HTTP requests", service.getServiceName())](
          httpmodel::ResponseWriter& w, const httpmodel::Request&) {
        httpmodel::Error(w, text, httpmodel::StatusServiceUnavailable);
      };
}

void App::shutdownServices() {
  std::lock_guard guard(serviceShutdownLock_);
  cancel_();
  for (;;) {
    Service service;
    {
      std::lock_guard list(servicesLock_);
      if (options_.Services.empty()) break;
      service = std::move(options_.Services.back());
      options_.Services.pop_back();
    }
    if (StoppableService* s = service.shutdown()) {
      debug("Shutting down service:", {{"name", service.getServiceName()}});
      if (auto r = s->ServiceShutdown(); !r) {
        handleError(
            errs::Wrapf(r.error(), "error shutting down service '{}'", service.getServiceName()));
      }
    }
  }
}

void App::RegisterService(Service service) {
  std::lock_guard guard(runLock_);
  if (starting_ || running_) {
    error(
        "services must be registered before running the application. Service '{}' will not be "
        "registered.",
        service.getServiceName());
    return;
  }
  std::lock_guard list(servicesLock_);
  options_.Services.push_back(std::move(service));
}

void App::OnShutdown(std::function<void()> task) {
  if (!task) return;
  std::unique_lock guard(shutdownLock_);
  if (performingShutdown_) {
    guard.unlock();
    InvokeAsync(*this, std::move(task));
    return;
  }
  shutdownTasks_.push_back(std::move(task));
}

void App::runOrDeferToAppRun(std::shared_ptr<runnable> r) {
  std::unique_lock guard(runLock_);
  if (running_) {
    guard.unlock();
    r->Run();
    return;
  }
  pendingRun_.push_back(std::move(r));
}

Result<> App::RefreshKoravelScreens() {
  // The closure only runs once the platform exists and its loop runs.
  return InvokeSyncWithError(*this, [this] { return impl()->processAndCacheScreens(); });
}

void App::Quit() {
  platformApp* platform = impl();
  if (platform == nullptr) return;
  (void)InvokeSync(*this, [platform] { platform->destroy(); });
}

bool App::shouldQuit() {
  return !options_.ShouldQuit || options_.ShouldQuit();
}

void App::cleanup() {
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard guard(shutdownLock_);
    if (performingShutdown_) return;
    cancel_();
    performingShutdown_ = true;
    tasks = shutdownTasks_;
  }
  for (auto& task : tasks) (void)InvokeSync(*this, task);

  if (GlobalShortcut) {
    if (auto r = GlobalShortcut->UnregisterAll(); !r) handleError(r.error());
  }

  (void)InvokeSync(*this, [this] {
    shutdownServices();
    Window.closeAll();
    systemTrays.destroyAll();
    if (singleInstanceManager_) singleInstanceManager_->release();
    if (options_.PostShutdown) options_.PostShutdown();
  });
}

void App::startDispatchers() {
  const frameworkQueues& q = queues_;
  startDispatcher(q.applicationEventQueue, [this](const std::shared_ptr<ApplicationEvent>& e) {
    Event.handleApplicationEvent(e);
  });
  startDispatcher(q.webviewRequestQueue, [this](const std::shared_ptr<webViewAssetRequest>& r) {
    handleWebViewRequest(r);
  });
  // A page's messages depend on their order (a notice belongs to the session sent before it), and
  // so do a window's events (a hide and the show after it).
  startPerWindowDispatcher(q.windowMessageQueue, q.windowEventQueue, [this](const windowWork& w) {
    if (const auto* message = std::get_if<windowMessage>(&w)) {
      handleWindowMessage(*message);
    } else {
      handleWindowEvent(std::get<windowEvent>(w));
    }
  });
  startDispatcher(q.windowKeyEventQueue,
                  [this](const windowKeyEvent& e) { handleWindowKeyEvent(e); });
  startDispatcher(q.dragAndDropQueue,
                  [this](const dragAndDropMessage& m) { handleDragAndDropMessage(m); });
  startDispatcher(q.menuItemClickQueue, [this](std::uint64_t id) {
    if (handleMenuItemClicked) handleMenuItemClicked(id);
  });
}

void App::setupSignalHandler() {
  if (options_.DisableDefaultSignalHandler) return;
  // The handler watches process-wide signals: one per process.
  if (signalHandlerStarted_.exchange(true)) return;
  auto* handler = new internal::signal::SignalHandler([this] { Quit(); });
  handler->Logger = Logger;
  handler->MaxSignal = 3;
  handler->ExitMessage = [](internal::signal::Signal) {
    return std::string("Quitting application...");
  };
  handler->Start();
}

// --- dispatcher handlers

void App::handleWindowEvent(const windowEvent& event) {
  auto [window, found] = Window.GetByID(event.WindowID);
  if (!found) {
    debug("Window event for unknown window",
          {{"windowID", static_cast<std::int64_t>(event.WindowID)},
           {"eventID", static_cast<std::int64_t>(event.EventID)}});
    return;
  }
  window->HandleWindowEvent(event.EventID);
}

void App::handleWebViewRequest(const std::shared_ptr<webViewAssetRequest>& request) {
  const std::string url = request->URL().value_or("");
  debug("handleWebViewRequest: Processing request", {{"url", url}});
  if (assets) assets->ServeWebViewRequest(request);
  debug("handleWebViewRequest: Request processing complete", {{"url", url}});
}

void App::handleWindowMessage(const windowMessage& message) {
  auto [window, found] = Window.GetByID(message.windowId);
  // The list of ids is only made for a logger that writes it.
  if (Logger.Enabled(logging::Level::Debug)) {
    std::string ids;
    for (const auto& w : Window.GetAll()) {
      if (!ids.empty()) ids += ",";
      ids += std::to_string(w->ID());
    }
    debug("handleWindowMessage: Looking for window",
          {{"windowId", static_cast<std::int64_t>(message.windowId)}, {"availableIDs", ids}});
  }
  if (!found) {
    warning("WebviewWindow #{} not found", message.windowId);
    return;
  }
  if (!message.message.starts_with("fenro:")) {
    if (options_.RawMessageHandler) {
      options_.RawMessageHandler(window, message.message, message.originInfo);
    }
    return;
  }
  if (message.childFrame) {
    debug("handleWindowMessage: Ignoring fenro message from child frame",
          {{"message", message.message}});
    return;
  }
  debug("handleWindowMessage: Processing fenro message", {{"message", message.message}});
  window->HandleMessage(message.message);
}

void App::handleWindowKeyEvent(const windowKeyEvent& event) {
  auto [window, found] = Window.GetByID(event.windowId);
  if (!found) {
    warning("WebviewWindow #{} not found", event.windowId);
    return;
  }
  window->HandleKeyEvent(event.acceleratorString);
}

void App::handleDragAndDropMessage(const dragAndDropMessage& message) {
  auto [window, found] = Window.GetByID(message.windowId);
  if (!found) {
    warning("WebviewWindow #{} not found", message.windowId);
    return;
  }
  window->handleDragAndDropMessage(message.filenames, message.DropTarget);
}

}  // namespace fenro::application
