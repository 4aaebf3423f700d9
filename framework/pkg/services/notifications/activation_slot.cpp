#include "framework/pkg/services/notifications/activation_slot.hpp"

#include <algorithm>
#include <atomic>

#include "framework/internal/scope/scope_exit.hpp"

namespace fenro::services::notifications {

namespace {

// Unique across slots, so that a thread's own calls are told apart by token alone.
std::atomic<std::uint64_t> nextActivationToken{1};

// The tokens of the handlers this thread is inside, innermost last.
thread_local std::vector<std::uint64_t> callsOnThisThread;

}  // namespace

std::uint64_t activationSlot::attach(activationCallback callback) {
  const std::uint64_t token = nextActivationToken.fetch_add(1);
  std::lock_guard guard(mu_);
  callback_ = std::move(callback);
  token_ = token;
  return token;
}

void activationSlot::detach(std::uint64_t token) {
  const auto own = std::count(callsOnThisThread.begin(), callsOnThisThread.end(), token);
  std::unique_lock guard(mu_);
  if (token_ == token) {
    callback_ = nullptr;
    token_ = 0;
  }
  idle_.wait(guard, [&] {
    auto it = running_.find(token);
    return it == running_.end() || it->second <= own;
  });
}

bool activationSlot::call(const std::string& appID, const std::string& invokedArgs,
                          const userInputs& inputs) {
  activationCallback callback;
  std::uint64_t token = 0;
  {
    std::lock_guard guard(mu_);
    if (!callback_) return false;
    callback = callback_;
    token = token_;
    ++running_[token];
  }
  callsOnThisThread.push_back(token);
  // However the handler ends, its call is over: a detach waiting for it must not wait for ever.
  internal::scope::Exit finished([this, token] {
    callsOnThisThread.pop_back();
    std::lock_guard guard(mu_);
    if (--running_[token] == 0) running_.erase(token);
    idle_.notify_all();
  });
  callback(appID, invokedArgs, inputs);
  return true;
}

}  // namespace fenro::services::notifications
