/*
 * Splits work by calling thread: calls made on the constructing thread run immediately, while
 * calls from other threads go into `pending_` until `runPending` or the destructor takes them.
 * `mu_` guards the queue, the depth counter, the windows and the recorded names and errors. Queued
 * callbacks run with it released, because they may call back into the host and the mutex is not
 * recursive.
 */
#include "framework/pkg/application/testing/host_testing.hpp"

#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "framework/pkg/logging/text_handler.hpp"

namespace fenro::application::testing {

// `log_` is declared before `logger_`, so the sink exists when the text handler is built on it.
recordingHost::recordingHost(std::string name, std::vector<std::uint8_t> icon)
    : name_(std::move(name)),
      icon_(std::move(icon)),
      mainThread_(std::this_thread::get_id()),
      logger_(std::make_shared<logging::TextHandler>(
          log_, logging::HandlerOptions{.level = logging::Level::Debug})) {}

recordingHost::~recordingHost() {
  std::deque<pendingCall> left;
  {
    std::lock_guard guard(mu_);
    left.swap(pending_);
  }
  // Wakes threads blocked in `InvokeSyncWithError` with an error; abandoned asynchronous calls do
  // nothing.
  for (auto& call : left) call.abandoned();
}

// A counter rather than a flag, because work may nest: an `InvokeSync` inside running work takes
// `depth_` from 1 to 2 and back to 1, so the outer call still counts as inside.
void recordingHost::runHere(const std::function<void()>& fn) {
  {
    std::lock_guard guard(mu_);
    ++depth_;
  }
  fn();
  std::lock_guard guard(mu_);
  --depth_;
}

void recordingHost::queue(pendingCall call) {
  std::lock_guard guard(mu_);
  pending_.push_back(std::move(call));
}

Result<> recordingHost::InvokeSync(std::function<void()> fn) {
  return InvokeSyncWithError([fn = std::move(fn)]() -> Result<> {
    fn();
    return {};
  });
}

Result<> recordingHost::InvokeSyncWithError(std::function<Result<>()> fn) {
  if (onMainThread()) {
    Result<> result;
    runHere([&] { result = fn(); });
    return result;
  }
  // Both callbacks hold copies of the cell, and whichever runs releases the wait. The main thread
  // must therefore call `runPending` before joining a thread that waits here, or neither proceeds.
  conc::Cell<Result<>> done;
  queue({.run = [done, fn = std::move(fn)] { done.Set(fn()); },
         .abandoned = [done] { done.Set(std::unexpected(ErrMainThreadUnavailable())); }});
  return done.Wait();
}

void recordingHost::InvokeAsync(std::function<void()> fn) {
  if (onMainThread()) {
    runHere(fn);
    return;
  }
  queue({.run = std::move(fn), .abandoned = [] {}});
}

std::shared_ptr<Window> recordingHost::WindowByID(unsigned id) {
  std::lock_guard guard(mu_);
  // The first match wins. `ID()` is called with `mu_` held, so it must not call back into this
  // host.
  for (const auto& window : windows_) {
    if (window->ID() == id) return window;
  }
  return nullptr;
}

std::shared_ptr<Window> recordingHost::WindowByName(const std::string& name) {
  std::lock_guard guard(mu_);
  for (const auto& window : windows_) {
    if (window->Name() == name) return window;
  }
  return nullptr;
}

std::shared_ptr<Window> recordingHost::CurrentWindow() {
  std::lock_guard guard(mu_);
  return current_;
}

bool recordingHost::EmitEvent(const std::shared_ptr<CustomEvent>& event) {
  std::lock_guard guard(mu_);
  events_.push_back(event->Name);
  return false;
}

void recordingHost::ReportError(const Error& err) {
  std::lock_guard guard(mu_);
  errors_.push_back(err.Text());
}

void recordingHost::setWindows(std::vector<std::shared_ptr<Window>> windows) {
  std::lock_guard guard(mu_);
  windows_ = std::move(windows);
}

void recordingHost::setCurrentWindow(std::shared_ptr<Window> window) {
  std::lock_guard guard(mu_);
  current_ = std::move(window);
}

bool recordingHost::insideMainThreadCall() const {
  // `depth_` describes the main thread alone; without this check another thread would see its work
  // as its own.
  if (!onMainThread()) return false;
  std::lock_guard guard(mu_);
  return depth_ > 0;
}

std::size_t recordingHost::pendingCalls() const {
  std::lock_guard guard(mu_);
  return pending_.size();
}

void recordingHost::runPending() {
  std::deque<pendingCall> batch;
  {
    std::lock_guard guard(mu_);
    // Taking the whole queue first means that calls queued while the batch runs wait for the next
    // `runPending`.
    batch.swap(pending_);
  }
  for (auto& call : batch) runHere(call.run);
}

std::vector<std::string> recordingHost::errors() const {
  std::lock_guard guard(mu_);
  return errors_;
}

std::vector<std::string> recordingHost::eventNames() const {
  std::lock_guard guard(mu_);
  return events_;
}

std::vector<std::string> recordingHost::logLines() const {
  return log_->Lines();
}

}  // namespace fenro::application::testing
