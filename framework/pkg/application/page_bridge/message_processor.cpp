/*
 * Runs a page's runtime call in stages: it picks the target window, refuses the call when its
 * object needs a window and none was found, then dispatches on the object number to a handler
 * whose exceptions become an error result. Separately, two maps under one mutex track running
 * calls: one goes from call id to cancel function, the other from window id to call ids.
 * registerCall fills both, forgetCall and CancelWindowCalls clear both, and cancelCall only reads,
 * so a cancelled call stays listed until it is forgotten.
 */
#include <exception>
#include <utility>
#include <vector>

#include "framework/pkg/application/page_bridge/page_bridge.hpp"
#include "framework/pkg/application/page_bridge/runtime_objects.hpp"

namespace fenro::application {

MessageProcessor::MessageProcessor(logging::Logger logger, std::shared_ptr<runtimeHost> host,
                                   std::shared_ptr<Bindings> bindings)
    : logger_(std::move(logger)), host_(std::move(host)), bindings_(std::move(bindings)) {}

MessageProcessor::chosenWindow MessageProcessor::chooseWindow(const RuntimeRequest& request) const {
  const std::string& name = request.WebviewWindowName;
  const std::uint32_t id = request.WebviewWindowID;
  if (!name.empty()) {
    // Windows may share a name: the calling window, when it has the name, is the one meant, not
    // whichever of them the lookup meets first.
    if (id != 0) {
      if (std::shared_ptr<Window> caller = host_->windowByID(id);
          caller && caller->Name() == name) {
        return {caller, name};
      }
    }
    // A name that matches no window gives null even when the request also has a valid id; there is
    // no fallback to the id.
    return {host_->windowByName(name), name};
  }
  // Id 0 means that no id was given. An unknown id keeps its number as the text, so the caller's
  // error reads "window '999' not found".
  if (id != 0) {
    std::shared_ptr<Window> window = host_->windowByID(id);
    if (!window) Error("Window ID not found:", {{"id", id}});
    return {std::move(window), std::to_string(id)};
  }
  std::vector<std::shared_ptr<Window>> all = host_->windows();
  return {all.empty() ? nullptr : all.front(), {}};
}

Result<CallAnswer> MessageProcessor::HandleRuntimeCallWithIDs(const conc::Context& ctx,
                                                              const RuntimeRequest& request) {
  chosenWindow target = chooseWindow(request);
  // Checked before dispatch, so an unknown object such as 13 reports a missing window when there
  // is none, and "unknown object 13" only once a window exists.
  if (needsWindow(request.Object) && !target.window) {
    return std::unexpected(errs::NewInvalidRuntimeCallErrorf("window '{}' not found", target.text));
  }
  // Calls of the Call object are left out of this log. Asking for the level first avoids
  // formatting the names and arguments when debug logging is off.
  if (request.Object != static_cast<std::int64_t>(runtimeObject::Call) &&
      logger_.Enabled(logging::Level::Debug)) {
    Debug("Runtime call:", {{"method", fmt::format("{}.{}", objectName(request.Object),
                                                   methodName(request.Object, request.Method))},
                            {"args", request.Args.String()}});
  }
  try {
    return dispatch(ctx, request, target.window);
  } catch (...) {
    // The host hears of the exception first; the page gets only a fixed message without its
    // details.
    host_->handlePanic(std::current_exception());
    return std::unexpected(errs::NewInvalidRuntimeCallErrorf("runtime panic detected!"));
  }
}

Result<CallAnswer> MessageProcessor::dispatch(const conc::Context& ctx,
                                              const RuntimeRequest& request,
                                              const std::shared_ptr<Window>& window) {
  const runtimeCall call{*this, ctx, request, window};
  switch (static_cast<runtimeObject>(request.Object)) {
    case runtimeObject::Call:
      return processCallMethod(call);
    case runtimeObject::Clipboard:
      return processClipboardMethod(call);
    case runtimeObject::Application:
      return processApplicationMethod(call);
    case runtimeObject::Events:
      return processEventsMethod(call);
    case runtimeObject::ContextMenu:
      return processContextMenuMethod(call);
    case runtimeObject::Dialog:
      return processDialogMethod(call);
    case runtimeObject::Window:
      return processWindowMethod(call);
    case runtimeObject::Screens:
      return processScreensMethod(call);
    case runtimeObject::System:
      return processSystemMethod(call);
    case runtimeObject::Browser:
      return processBrowserMethod(call);
    case runtimeObject::CancelCall:
      return processCancelCallMethod(call);
    case runtimeObject::IOS:
      return processIOSMethod(call);
    case runtimeObject::Android:
      return processAndroidMethod(call);
  }
  return std::unexpected(errs::NewInvalidRuntimeCallErrorf("unknown object {}", request.Object));
}

bool MessageProcessor::registerCall(const std::string& callID, std::function<void()> cancel,
                                    std::optional<unsigned> windowID) {
  std::lock_guard guard(l_);
  // A duplicate id leaves the first call's entry and cancel function untouched.
  if (runningCalls_.contains(callID)) return false;
  runningCalls_.emplace(callID, runningCall{std::move(cancel), windowID});
  if (windowID) windowCalls_[*windowID].insert(callID);
  return true;
}

void MessageProcessor::forgetCall(const std::string& callID) {
  std::lock_guard guard(l_);
  auto call = runningCalls_.find(callID);
  if (call == runningCalls_.end()) return;
  if (auto window = call->second.windowID) {
    auto calls = windowCalls_.find(*window);
    // A window's entry goes with its last call, so no empty sets pile up for windows that have
    // finished their calls.
    if (calls != windowCalls_.end() && calls->second.erase(callID) != 0 && calls->second.empty()) {
      windowCalls_.erase(calls);
    }
  }
  runningCalls_.erase(call);
}

bool MessageProcessor::cancelCall(const std::string& callID) {
  // Copied out so that it can run once the lock is released: a cancel function that led back into
  // forgetCall on this thread would otherwise block on the same mutex.
  std::function<void()> cancel;
  {
    std::lock_guard guard(l_);
    auto it = runningCalls_.find(callID);
    if (it == runningCalls_.end()) return false;
    cancel = it->second.cancel;
  }
  if (cancel) cancel();
  return true;
}

void MessageProcessor::CancelWindowCalls(unsigned windowID) {
  std::lock_guard guard(l_);
  auto calls = windowCalls_.find(windowID);
  if (calls == windowCalls_.end()) return;
  // The loop erases from runningCalls_ only, which keeps the iteration over the window's own set
  // valid; that set is dropped as a whole afterwards. A later forgetCall for one of these ids
  // finds nothing and returns.
  for (const std::string& id : calls->second) {
    auto running = runningCalls_.find(id);
    if (running == runningCalls_.end()) continue;
    // Cancel functions only signal their call's context, so they may run under the lock.
    if (running->second.cancel) running->second.cancel();
    runningCalls_.erase(running);
  }
  windowCalls_.erase(calls);
}

}  // namespace fenro::application
