// Traffic between a window and its page: window events to hooks, listeners and the page; event
// scripts through a bounded queue drained on the main thread; scripts held until the page is
// ready; and the "fenro:" messages the page sends.

#include <fmt/format.h>

#include <algorithm>
#include <any>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <span>

#include "framework/internal/jsondecode/jsondecode.hpp"
#include "framework/internal/text/text.hpp"
#include "framework/pkg/application/events/payload_store.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::application {

namespace {

using nlohmann::json;

// The last point a drag-over script was sent for; one for the process, as drags are.
std::mutex dragPointMu;
int lastDragX = 0;
int lastDragY = 0;
constexpr std::int64_t dragOverThreshold = 5;

std::vector<std::string> splitAtColons(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = text.find(':', start);
    if (colon == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
}

// A page-sent text in double quotes with escapes; never fails, even on bytes that are not UTF-8.
std::string quotedText(const std::string& text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

struct nonClientHitTestRegionsMessage {
  int Version = 0;
  std::vector<nonClientHitTestRegion> Regions;
};

// Members absent or null keep their zero value; a member of the wrong type fails the decode.
Result<int> intMember(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return 0;
  if (!it->is_number_integer())
    return std::unexpected(errs::Errorf("\"{}\" is not an integer", key));
  const bool inRange =
      it->is_number_unsigned()
          ? it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())
          : it->get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                it->get<std::int64_t>() <= std::numeric_limits<int>::max();
  if (!inRange) return std::unexpected(errs::Errorf("\"{}\" is out of range", key));
  return static_cast<int>(it->get<std::int64_t>());
}

Result<nonClientHitTestRegion> decodeRegion(const json& item) {
  if (!item.is_object()) return std::unexpected(fenro::Error("a region is not an object"));
  nonClientHitTestRegion region;
  if (auto kind = item.find("kind"); kind != item.end() && !kind->is_null()) {
    if (!kind->is_string()) return std::unexpected(fenro::Error("\"kind\" is not a text"));
    region.Kind = kind->get<std::string>();
  }
  for (auto [key, field] :
       {std::pair{"left", &region.Left}, std::pair{"top", &region.Top},
        std::pair{"right", &region.Right}, std::pair{"bottom", &region.Bottom}}) {
    auto value = intMember(item, key);
    if (!value) return std::unexpected(value.error());
    *field = *value;
  }
  return region;
}

Result<nonClientHitTestRegionsMessage> decodeRegions(const std::string& text) {
  Result<json> decoded = internal::jsondecode::Decode(text);
  if (!decoded) return std::unexpected(fenro::Error("the message is not JSON"));
  const json& doc = *decoded;
  if (!doc.is_object()) return std::unexpected(fenro::Error("the message is not an object"));
  nonClientHitTestRegionsMessage message;
  auto version = intMember(doc, "version");
  if (!version) return std::unexpected(version.error());
  message.Version = *version;
  auto regions = doc.find("regions");
  if (regions == doc.end() || regions->is_null()) return message;
  if (!regions->is_array()) return std::unexpected(fenro::Error("\"regions\" is not a list"));
  for (const json& item : *regions) {
    auto region = decodeRegion(item);
    if (!region) return std::unexpected(region.error());
    message.Regions.push_back(std::move(*region));
  }
  return message;
}

Result<> checkRegion(nonClientHitTestRegion& region) {
  if (region.Left >= region.Right || region.Top >= region.Bottom) {
    return std::unexpected(fenro::Error("invalid rectangle"));
  }
  std::string kind = internal::text::asciiLowered(region.Kind);
  if (kind != "caption" && kind != "close" && kind != "maximize" && kind != "minimize") {
    return std::unexpected(errs::Errorf("unknown region kind {}", quotedText(region.Kind)));
  }
  region.Kind = std::move(kind);
  return {};
}

}  // namespace

// --- listeners and hooks

namespace {

WindowRemover addListener(
    std::weak_ptr<WebviewWindow> owner, std::shared_mutex& lock,
    std::map<events::WindowEventType, std::vector<std::shared_ptr<WindowEventListener>>>& lists,
    events::WindowEventType eventID, WindowEventCallback callback) {
  auto record = std::make_shared<WindowEventListener>(WindowEventListener{std::move(callback)});
  {
    std::unique_lock guard(lock);
    lists[eventID].push_back(record);
  }
  // The remover may outlive a window owned by shared pointers, so it holds such a window only
  // weakly; the owner of any other window keeps it alive as long as its removers.
  const bool shared = !owner.expired();
  return [owner = std::move(owner), shared, &lock, &lists, eventID,
          weakRecord = std::weak_ptr<WindowEventListener>(record)] {
    std::shared_ptr<WebviewWindow> keep;
    if (shared && !(keep = owner.lock())) return;
    // Gone already: removed before, or the list no longer holds it.
    auto target = weakRecord.lock();
    if (!target) return;
    std::unique_lock guard(lock);
    auto it = lists.find(eventID);
    if (it == lists.end()) return;
    if (auto found = std::ranges::find(it->second, target); found != it->second.end()) {
      it->second.erase(found);
    }
    if (it->second.empty()) lists.erase(it);
  };
}

std::vector<std::shared_ptr<WindowEventListener>> snapshot(
    std::shared_mutex& lock,
    const std::map<events::WindowEventType, std::vector<std::shared_ptr<WindowEventListener>>>&
        lists,
    events::WindowEventType eventID) {
  std::shared_lock guard(lock);
  auto it = lists.find(eventID);
  if (it == lists.end()) return {};
  return it->second;
}

}  // namespace

WindowRemover WebviewWindow::OnWindowEvent(events::WindowEventType eventID,
                                           WindowEventCallback callback) {
  WindowRemover remove = addListener(weak_from_this(), eventListenersLock_, eventListeners_,
                                     eventID, std::move(callback));
  whenNativeExists([eventID](webviewWindowImpl& native) { native.on(eventID); });
  return remove;
}

WindowRemover WebviewWindow::RegisterHook(events::WindowEventType eventID,
                                          WindowEventCallback callback) {
  return addListener(weak_from_this(), eventHooksLock_, eventHooks_, eventID, std::move(callback));
}

void WebviewWindow::HandleWindowEvent(events::WindowEventType eventID) {
  auto event = std::make_shared<WindowEvent>();
  // Hooks run in order on this task; a hook that cancels stops everything after it. A panic in a
  // hook is the lane's to catch, and ends this event only.
  for (const auto& hook : snapshot(eventHooksLock_, eventHooks_, eventID)) {
    if (hook->Callback) hook->Callback(event);
    if (event->IsCancelled()) return;
  }
  // Listeners run in order on this task too, which is the window's own lane: its next event
  // waits for them, so every listener sees the window's events in the order they happened. A
  // listener's panic is caught for it alone.
  for (const auto& listener : snapshot(eventListenersLock_, eventListeners_, eventID)) {
    panics::Protect([&] {
      if (event->IsCancelled() || !listener->Callback) return;
      listener->Callback(event);
    });
  }
  DispatchFenroEvent(std::make_shared<CustomEvent>(std::string(events::JSEvent(eventID))));
}

void WebviewWindow::handleDragAndDropMessage(const std::vector<std::string>& filenames,
                                             const std::optional<DropTargetDetails>& target) {
  std::map<std::string, std::any> data{{"droppedFiles", filenames}};
  if (target) data.emplace("dropTargetDetails", *target);
  auto event = std::make_shared<WindowEvent>(std::make_shared<WindowEventContext>(std::move(data)));
  for (const auto& listener :
       snapshot(eventListenersLock_, eventListeners_, events::Common::WindowFilesDropped)) {
    if (listener->Callback) listener->Callback(event);
  }
}

// --- custom events

bool WebviewWindow::emitEventData(const std::string& name, nlohmann::json data) {
  windowHost* host = host_;
  if (host == nullptr) return false;
  return host->emitEvent(std::make_shared<CustomEvent>(name, std::move(data), Name()));
}

void WebviewWindow::DispatchFenroEvent(const std::shared_ptr<CustomEvent>& event) {
  if (!event || !isLive()) return;
  windowHost* host = host_;
  eventPayloadStore* store = host != nullptr ? host->eventPayloads() : nullptr;
  pageEventScript page = makePageEventScript(store, id_, *event);
  if (enqueueEventJS(std::move(page.script))) return;
  // Nobody will fetch it now.
  if (page.parkedID && store != nullptr) (void)store->take(*page.parkedID, id_);
}

// --- page scripts

void WebviewWindow::ExecJS(const std::string& script) {
  if (!isLive()) return;
  {
    std::lock_guard guard(pendingJSMutex_);
    if (!runtimeLoaded_) {
      pendingJS_.push_back(script);
      return;
    }
  }
  whenLive([&](webviewWindowImpl& native) { native.execJS(script); });
}

bool WebviewWindow::enqueueEventJS(std::string script) {
  windowHost* host = host_;
  const bool onMainThread = host != nullptr && host->onMainThread();

  std::unique_lock lock(eventQueueMu_);
  // The main thread drains the queue, so it must never wait for room.
  if (!onMainThread) {
    eventQueueCond_.wait(
        lock, [this] { return eventQueueClosed_ || eventQueue_.size() < eventScriptQueueLimit; });
  }
  if (eventQueueClosed_) return false;
  eventQueue_.push_back(std::move(script));
  eventQueueHigh_ = std::max(eventQueueHigh_, static_cast<int>(eventQueue_.size()));
  if (eventDraining_) return true;
  eventDraining_ = true;
  lock.unlock();

  // Held for a window owned by a shared pointer, so a posted drain never outlives it.
  auto keep = weak_from_this().lock();
  // Without a main thread the scripts can never run: drop them rather than leave producers
  // waiting for a drain that will not come.
  auto giveUp = [this, keep] {
    std::lock_guard guard(eventQueueMu_);
    eventQueue_.clear();
    eventDraining_ = false;
    eventQueueCond_.notify_all();
  };
  if (host == nullptr ||
      !host->mainThread().dispatchOnMainThread([this, keep] { drainEventQueue(); }, giveUp)) {
    giveUp();
  }
  return true;
}

void WebviewWindow::drainEventQueue() {
  for (;;) {
    std::vector<std::string> taken;
    {
      std::lock_guard guard(eventQueueMu_);
      if (eventQueue_.empty() || eventQueueClosed_) {
        eventDraining_ = false;
        return;
      }
      taken.swap(eventQueue_);
      eventQueueCond_.notify_all();
    }
    for (const auto& script : taken) {
      if (isDestroyed()) return;
      ExecJS(script);
    }
  }
}

void WebviewWindow::closeEventQueue() {
  std::lock_guard guard(eventQueueMu_);
  eventQueueClosed_ = true;
  eventQueue_.clear();
  eventQueueCond_.notify_all();
}

int WebviewWindow::eventQueueHigh() const {
  std::lock_guard guard(eventQueueMu_);
  return eventQueueHigh_;
}

// --- page messages

void WebviewWindow::HandleMessage(const std::string& message) {
  static constexpr std::string_view resizePrefix = "fenro:resize:";
  static constexpr std::string_view nonClientPrefix = "fenro:non-client-region:";
  static constexpr std::string_view emitPrefix = "fenro:event:emit:";

  if (message == "fenro:drag") {
    if (IsFullscreen()) return;
    Result<> started =
        whenLive(Result<>{}, [](webviewWindowImpl& native) { return native.startDrag(); });
    if (!started) Error(errs::Wrapf(started.error(), "failed to start drag"));
    return;
  }
  if (message == "fenro:drag:doubleclick") {
    // The caption handles double clicks natively.
    return;
  }
  if (message.starts_with(resizePrefix)) {
    if (IsFullscreen()) return;
    std::vector<std::string> parts = splitAtColons(message);
    if (parts.size() != 3) {
      Error("unknown message returned from dispatcher: {}", message);
      return;
    }
    Result<> started = whenLive(
        Result<>{}, [&](webviewWindowImpl& native) { return native.startResize(parts[2]); });
    if (!started) Error(started.error());
    return;
  }
  if (message.starts_with(nonClientPrefix)) {
    handleNonClientRegions(message.substr(nonClientPrefix.size()));
    return;
  }
  if (message == "fenro:runtime:ready") {
    onRuntimeReady();
    return;
  }
  if (message.starts_with(emitPrefix)) {
    if (!readOptions([](const WebviewWindowOptions& o) { return o.AllowSimpleEventEmit; })) {
      Error("fenro:event:emit received but AllowSimpleEventEmit is not set on this window: {}",
            message);
      return;
    }
    std::string name = message.substr(emitPrefix.size());
    if (name.empty()) {
      Error("empty event name in fenro:event:emit");
      return;
    }
    (void)emitEventData(name, nullptr);
    return;
  }
  Error("unknown message sent via 'invoke' on frontend: {}", message);
}

void WebviewWindow::onRuntimeReady() {
  postWindowEvent(events::Common::WindowRuntimeReady);
  std::vector<std::string> held;
  {
    std::lock_guard guard(pendingJSMutex_);
    runtimeLoaded_ = true;
    held.swap(pendingJS_);
  }
  // A new page knows nothing of the resizable state yet.
  SetResizable(!readOptions([](const WebviewWindowOptions& o) { return o.DisableResize; }));
  for (const auto& script : held) {
    whenLive([&](webviewWindowImpl& native) { native.execJS(script); });
  }
}

void WebviewWindow::handleNonClientRegions(const std::string& text) {
  auto decoded = decodeRegions(text);
  if (!decoded) {
    Error(errs::Wrapf(decoded.error(), "failed to parse non-client regions"));
    return;
  }
  std::vector<nonClientHitTestRegion> accepted;
  for (std::size_t i = 0; i < decoded->Regions.size(); ++i) {
    nonClientHitTestRegion& region = decoded->Regions[i];
    if (auto checked = checkRegion(region); !checked) {
      Error(errs::Wrapf(checked.error(), "region {}", i));
      continue;
    }
    accepted.push_back(std::move(region));
  }
  whenLive(
      [&](webviewWindowImpl& native) { native.setNonClientHitTestRegions(std::move(accepted)); });
}

// --- file drops and a native drop target

void WebviewWindow::InitiateFrontendDropProcessing(const std::vector<std::string>& filenames, int x,
                                                   int y) {
  if (!isLive()) return;
  std::string names;
  try {
    names = json(filenames).dump();
  } catch (const json::exception& e) {
    Error("Error marshalling filenames for drop processing: {}", e.what());
    return;
  }
  ExecJS(fmt::format("window._fenro.handlePlatformFileDrop({}, {}, {});", names, x, y));
}

// Drag scripts go only to a page that is ready, through the main thread like every other native
// operation.
template <class F>
void WebviewWindow::whenPageReady(F&& fn) {
  {
    std::lock_guard guard(pendingJSMutex_);
    if (!runtimeLoaded_) return;
  }
  whenLive(std::forward<F>(fn));
}

void WebviewWindow::HandleDragEnter() {
  whenPageReady([](webviewWindowImpl& native) {
    {
      std::lock_guard guard(dragPointMu);
      lastDragX = 0;
      lastDragY = 0;
    }
    native.execJS("window._fenro.handleDragEnter();");
  });
}

void WebviewWindow::HandleDragOver(int x, int y) {
  whenPageReady([x, y](webviewWindowImpl& native) {
    {
      std::lock_guard guard(dragPointMu);
      // In 64 bits: the difference of two ints may not fit in one.
      if (std::llabs(std::int64_t{x} - lastDragX) < dragOverThreshold &&
          std::llabs(std::int64_t{y} - lastDragY) < dragOverThreshold) {
        return;
      }
      lastDragX = x;
      lastDragY = y;
    }
    native.execJS(fmt::format("window._fenro.handleDragOver({},{})", x, y));
  });
}

void WebviewWindow::HandleDragLeave() {
  whenPageReady(
      [](webviewWindowImpl& native) { native.execJS("window._fenro.handleDragLeave();"); });
}

// --- reporting

void WebviewWindow::Error(const fenro::Error& err) {
  windowHost* host = host_;
  if (host == nullptr) return;
  host->handleError(errs::Wrapf(err, "in window '{}'", Name()));
}

void WebviewWindow::Info(std::string_view message, std::initializer_list<logging::Attr> attrs) {
  windowHost* host = host_;
  if (host == nullptr) return;
  std::vector<logging::Attr> list(attrs);
  list.push_back({"sender", Name()});
  host->logOnTask(logging::Level::Info, message, std::move(list));
}

}  // namespace fenro::application
