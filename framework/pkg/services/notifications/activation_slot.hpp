#pragma once

// Where the toast activator finds the handler of the notifier that registered it. Windows may
// call the activator on a thread of its own at any time, even while the notifier shuts down, so
// detaching waits for the calls already under way: once detach returns, the handler is never
// called again and its owner may go.
//
//   std::uint64_t token = slot.attach(handler);
//   slot.call(appID, arguments, inputs);   // false: refused, nothing attached
//   slot.detach(token);

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace fenro::services::notifications {

using userInputs = std::vector<std::pair<std::string, std::string>>;
// Called for every activation with the AppUserModelID, the invoked arguments and the inputs.
using activationCallback = std::function<void(
    const std::string& appID, const std::string& invokedArgs, const userInputs& inputs)>;

class activationSlot {
 public:
  // Puts the handler in the slot in place of the one before; the token detaches it.
  [[nodiscard]] std::uint64_t attach(activationCallback callback);
  // Empties the slot when it still holds the handler of `token` (a later attach stays), then
  // waits until no call of that handler is under way, leaving out those of the calling thread:
  // a handler may detach itself.
  void detach(std::uint64_t token);
  // Calls the handler in the slot on this thread; false, calling nothing, when it is empty.
  bool call(const std::string& appID, const std::string& invokedArgs, const userInputs& inputs);

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  activationCallback callback_;
  std::uint64_t token_ = 0;
  // Calls under way, by the token of their handler.
  std::map<std::uint64_t, int> running_;
};

}  // namespace fenro::services::notifications
