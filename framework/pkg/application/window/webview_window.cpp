/*
 * Builds the portable half of a webview window and takes it from creation to closing. NewWindow
 * constructs the window and then wires its listeners; Run makes the native half and starts it on
 * the main thread. Platform events are posted again as common events, and the common closing event
 * leads to closeListener, which tears the window down. The host pointer is the road to the
 * application, so methods that need it return early when it is null, and native calls go through
 * the host's main thread.
 */
#include "framework/pkg/application/window/webview_window.hpp"

#include <fmt/format.h>

#include "framework/pkg/application/events/payload_store.hpp"
#include "framework/pkg/application/host/not_supported.hpp"
#include "framework/pkg/application/keys/accelerator.hpp"
#include "framework/pkg/application/page_bridge/page_origin_guard.hpp"
#include "framework/pkg/application/window/inline_event_shim.hpp"
#include "framework/pkg/application/window/window_traffic.hpp"
#include "framework/pkg/conc/task.hpp"

namespace fenro::application {

namespace {

// Ids are never reused; the first window is 1.
unsigned nextWindowID() {
  static std::mutex mu;
  static unsigned last = 0;
  std::lock_guard guard(mu);
  return ++last;
}

// Zero and empty count as not set: a window with id 3 and no name becomes "window-3", 800 by 600,
// showing "/". The shim goes into the HTML here, so the stored options already hold the final
// page.
WebviewWindowOptions withDefaults(WebviewWindowOptions options, unsigned id) {
  if (options.Width == 0) options.Width = 800;
  if (options.Height == 0) options.Height = 600;
  if (options.URL.empty()) options.URL = "/";
  if (options.Name.empty()) options.Name = fmt::format("window-{}", id);
  options.HTML = maybeInjectInlineEventShim(options.HTML, options.AllowSimpleEventEmit);
  return options;
}

}  // namespace

std::vector<std::string> WindowEventContext::DroppedFiles() const {
  auto it = data_.find("droppedFiles");
  if (it == data_.end()) return {};
  // The pointer form of any_cast gives null for a value of another type instead of throwing, so a
  // mismatch reads as no files.
  if (auto* files = std::any_cast<std::vector<std::string>>(&it->second)) return *files;
  return {};
}

std::optional<DropTargetDetails> WindowEventContext::DropTargetDetails() const {
  auto it = data_.find("dropTargetDetails");
  if (it == data_.end()) return std::nullopt;
  // The type needs its namespace here because the method of the same name hides it inside the
  // class.
  if (auto* details = std::any_cast<application::DropTargetDetails>(&it->second)) return *details;
  return std::nullopt;
}

WebviewWindow::WebviewWindow(windowHost& host, WebviewWindowOptions options)
    : host_(&host), id_(nextWindowID()), pageToken_(newPageToken()) {
  // Filled in the body and not in the initialiser list: options_ is declared before id_, so the id
  // would not be set yet when the default name is made.
  options_ = withDefaults(std::move(options), id_);
}

WebviewWindow::WebviewWindow(WebviewWindowOptions options)
    : host_(processHost<windowHost>()), id_(nextWindowID()), pageToken_(newPageToken()) {
  options_ = withDefaults(std::move(options), id_);
}

WebviewWindow::~WebviewWindow() {
  // The native half goes first: a closure of it still running elsewhere may reach this window,
  // whose other members must outlive it.
  impl_.store(nullptr, std::memory_order_release);
  implOwner_.reset();
}

std::shared_ptr<WebviewWindow> NewWindow(windowHost& host, WebviewWindowOptions options) {
  auto window = std::make_shared<WebviewWindow>(host, std::move(options));
  // Cannot move into the constructor: the listeners capture weak_from_this(), which is empty until
  // a shared_ptr owns the window.
  window->setup();
  return window;
}

std::shared_ptr<WebviewWindow> NewWindow(WebviewWindowOptions options) {
  auto window = std::make_shared<WebviewWindow>(std::move(options));
  window->setup();
  return window;
}

// The listeners are stored in the window itself, so they hold it weakly; a shared_ptr in them
// would keep the window alive for good.
void WebviewWindow::setup() {
  setupEventMapping();
  OnWindowEvent(events::Common::WindowClosing,
                [weak = weak_from_this()](const std::shared_ptr<WindowEvent>&) {
                  if (auto self = weak.lock()) self->closeListener();
                });
  // Copies the values out, because registering bindings and listeners calls back into the window,
  // which is not allowed under the options lock.
  auto [bindings, hideOnEscape, hideOnFocusLost] = readOptions([](const WebviewWindowOptions& o) {
    return std::tuple(o.KeyBindings, o.HideOnEscape, o.HideOnFocusLost);
  });
  if (!bindings.empty()) buildKeyBindings(bindings);
  if (hideOnEscape) {
    RegisterKeyBinding("escape", [](const std::shared_ptr<Window>& window) { window->Hide(); });
  }
  if (hideOnFocusLost) {
    OnWindowEvent(events::Common::WindowLostFocus,
                  [weak = weak_from_this()](const std::shared_ptr<WindowEvent>&) {
                    if (auto self = weak.lock()) self->Hide();
                  });
  }
}

// A mapping in the options replaces the default one entirely; the two are not merged.
void WebviewWindow::setupEventMapping() {
  auto mapping = readOptions([](const WebviewWindowOptions& o) { return o.Windows.EventMapping; });
  const events::WindowEventMapping& pairs =
      mapping ? *mapping : events::DefaultWindowEventMapping().at("windows");
  for (const auto& [platformEvent, commonEvent] : pairs) {
    OnWindowEvent(platformEvent, [weak = weak_from_this(),
                                  common = commonEvent](const std::shared_ptr<WindowEvent>&) {
      if (auto self = weak.lock()) self->postWindowEvent(common);
    });
  }
}

void WebviewWindow::buildKeyBindings(
    const std::map<std::string, windowKeyBindingCallback>& bindings) {
  windowHost* host = host_;
  std::unique_lock guard(keyBindingsLock_);
  for (const auto& [text, callback] : bindings) {
    // A text that does not parse is reported and skipped, and the remaining bindings are still
    // made.
    auto parsed = parseAccelerator(text);
    if (!parsed) {
      if (host != nullptr) host->handleError(errs::Wrapf(parsed.error(), "invalid keybinding"));
      continue;
    }
    // The canonical text is the key, so two spellings of one accelerator share an entry and the
    // later one in the map's order wins.
    std::string normalised = parsed->String();
    if (!keyBindings_) keyBindings_.emplace();
    (*keyBindings_)[normalised] = callback;
    if (host != nullptr) host->debug("Added Keybinding", {{"accelerator", normalised}});
  }
}

void WebviewWindow::postWindowEvent(events::WindowEventType eventID) {
  windowHost* host = host_;
  if (host == nullptr) return;
  host->postWindowEvent(windowEvent{.WindowID = id_, .EventID = static_cast<unsigned>(eventID)});
}

WebviewWindowOptions WebviewWindow::options() const {
  std::lock_guard guard(optionsMu_);
  return options_;
}

std::string WebviewWindow::Name() const {
  std::lock_guard guard(optionsMu_);
  return options_.Name;
}

void WebviewWindow::Run() {
  windowHost* host = host_;
  if (host == nullptr) return;
  webviewWindowImpl* native = nullptr;
  {
    std::lock_guard guard(runMu_);
    // Checked under runMu_, so of two racing calls the second finds the native half and returns. A
    // destroyed window does not start again.
    if (impl() != nullptr || isDestroyed()) return;
    Result<std::unique_ptr<webviewWindowImpl>> made = host->newWebviewWindowImpl(*this);
    if (!made) {
      if (errs::Is(made.error(), ErrNotSupported())) {
        host->error("window '{}' cannot run: this build has no native windows", Name());
      } else {
        host->error("window '{}' cannot run: {}", Name(), made.error().Text());
      }
      // Nothing has been stored yet, so the window stays without a native half and a later Run may
      // try again.
      return;
    }
    implOwner_ = std::move(*made);
    // Kept in a local so that run() can be called after runMu_ is released; it waits for the main
    // thread, which must not find the lock held.
    native = implOwner_.get();
    // Set before the native window exists: operations issued meanwhile take the live path.
    impl_.store(native, std::memory_order_release);
  }
  (void)InvokeSync(host->mainThread(), [native] { native->run(); });
}

bool WebviewWindow::isDestroyed() const {
  std::shared_lock guard(destroyedLock_);
  return destroyed_;
}

// The flag comes first, so that calls guarded by whenLive already fall back to their default while
// the queue, payloads and streams are being dropped.
void WebviewWindow::markAsDestroyed() {
  {
    std::unique_lock guard(destroyedLock_);
    destroyed_ = true;
  }
  closeEventQueue();
  windowHost* host = host_;
  if (host == nullptr) return;
  if (eventPayloadStore* payloads = host->eventPayloads()) payloads->dropWindow(id_);
  host->dropWindowStreams(id_);
}

void WebviewWindow::onApplicationEvent(
    events::ApplicationEventType id,
    std::function<void(const std::shared_ptr<ApplicationEvent>&)> callback) {
  windowHost* host = host_;
  if (host == nullptr) return;
  std::function<void()> remove = host->onApplicationEvent(id, std::move(callback));
  std::unique_lock guard(cancellersLock_);
  // Keeps the removal for releaseListeners, which runs it when the window ends, so the application
  // does not go on calling a listener of a window that is gone.
  cancellers_.push_back(std::move(remove));
}

void WebviewWindow::destroy() {
  // Does nothing before Run, or once closeListener has marked the window as destroyed, so the
  // native half is not torn down here after a regular close.
  if (!isLive()) return;
  releaseListeners();
  whenNativeExists([](webviewWindowImpl& native) { native.destroy(); });
}

void WebviewWindow::releaseListeners() {
  if (windowHost* host = host_) host->cancelWindowCalls(id_);
  // Taken out under the lock, so that each removal runs once whichever road gets here first.
  std::vector<std::function<void()>> cancellers;
  {
    std::unique_lock guard(cancellersLock_);
    cancellers.swap(cancellers_);
  }
  // Runs outside the lock, so a removal that waits for a listener or reaches this window cannot
  // block on cancellersLock_.
  for (auto& cancel : cancellers) cancel();
}

bool WebviewWindow::shouldUnconditionallyClose() {
  return unconditionallyClose_.load() != 0;
}

// Runs for the common closing event. The order matters: mark the window as destroyed, release its
// listeners and pending calls, close the native window, and tell the host last.
void WebviewWindow::closeListener() {
  bool expected = false;
  // However many closing events arrive, the window closes once.
  if (!closeStarted_.compare_exchange_strong(expected, true)) return;
  // Set before native->close(), so that a native half asking shouldUnconditionallyClose during the
  // close gets true.
  unconditionallyClose_.store(1);
  windowHost* host = host_;
  if (host == nullptr) return;
  (void)InvokeSync(host->mainThread(), [this] { markAsDestroyed(); });
  // The native window is about to go: nothing may call into it on the application's behalf.
  releaseListeners();
  // Uses impl() directly because the window is already marked as destroyed, and whenLive would
  // skip the call.
  if (webviewWindowImpl* native = impl()) {
    (void)InvokeSync(host->mainThread(), [native] { native->close(); });
  }
  host->windowClosed(id_);
}

}  // namespace fenro::application
