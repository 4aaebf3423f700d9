#include <utility>
#include <vector>

#include "framework/pkg/application/page_bridge/page_bridge.hpp"

namespace fenro::application {

bool MessageProcessor::registerCall(const std::string& callID, std::function<void()> cancel,
                                    std::optional<unsigned> windowID) {
  std::lock_guard guard(l_);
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
    if (calls != windowCalls_.end() && calls->second.erase(callID) != 0 && calls->second.empty()) {
      windowCalls_.erase(calls);
    }
  }
  runningCalls_.erase(call);
}

bool MessageProcessor::cancelCall(const std::string& callID) {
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
