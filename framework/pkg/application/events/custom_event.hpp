#pragma once

// Custom events: named events with an optional JSON value that native code and pages exchange.
// Every emitted event reaches the hooks of its name, the native listeners of its name and, through
// the page receivers, the pages of all windows.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

class eventPayloadStore;

class CustomEvent {
 public:
  // A null `data` stands for an event without data.
  explicit CustomEvent(std::string name, nlohmann::json data = nullptr, std::string sender = {})
      : Name(std::move(name)), Data(std::move(data)), Sender(std::move(sender)) {}
  CustomEvent(const CustomEvent&) = delete;
  CustomEvent& operator=(const CustomEvent&) = delete;

  // Hooks, listeners and receivers on several tasks read these at once: leave them unchanged
  // once the event is emitted.
  std::string Name;
  nlohmann::json Data;
  // The window whose page emitted the event; empty for native events.
  std::string Sender;

  void Cancel() { cancelled_.store(true); }
  [[nodiscard]] bool IsCancelled() const { return cancelled_.load(); }

  // {"name":…,"data":…,"sender":…} in this order, "sender" only when set; the cancelled flag is
  // never written. The empty text when the event cannot be written (text that is not UTF-8).
  [[nodiscard]] std::string ToJSON() const;

 private:
  std::atomic<bool> cancelled_{false};
};

// The data of an event emitted with these values: none gives no data, one value is the data
// itself, several make a list.
[[nodiscard]] nlohmann::json eventDataOf(std::vector<nlohmann::json> values);
template <class... V>
[[nodiscard]] nlohmann::json customEventData(V&&... values) {
  return eventDataOf({nlohmann::json(std::forward<V>(values))...});
}

using CustomEventCallback = std::function<void(const std::shared_ptr<CustomEvent>&)>;

// A receiver of every custom event bound for pages.
class FenroEventListener {
 public:
  virtual ~FenroEventListener() = default;
  virtual void DispatchFenroEvent(const std::shared_ptr<CustomEvent>& event) = 0;
};

// Data a page sent with an event, as a plain value: numbers become doubles, null (or no text at
// all, an event sent without data) the absent value. Events carry no registered data types, so
// the name does not change the result.
[[nodiscard]] Result<nlohmann::json> decodeEventData(std::string_view name, std::string_view json);

// What a window queues to hand one event to its page.
struct pageEventScript {
  std::string script;
  // Set when the JSON was parked in the store: a caller that cannot queue the script takes the
  // payload back out with this id.
  std::optional<std::string> parkedID;
};

// JSON texts longer than eventPayloadInlineLimit are parked in `store` (when there is one and it
// accepts them) for the page to fetch; all others travel inside the script. Either way the page
// dispatches events in the order their scripts were queued.
[[nodiscard]] pageEventScript makePageEventScript(eventPayloadStore* store, std::uint64_t windowID,
                                                  const CustomEvent& event);

}  // namespace fenro::application
