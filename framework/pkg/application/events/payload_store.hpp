#pragma once

// Event texts too long to travel inside a page script are parked here under a random id; the
// page fetches each one once from the asset host. Entries also end with their window, after
// their life time, and at shutdown.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/internal/httpmodel/request.hpp"
#include "framework/internal/httpmodel/response.hpp"
#include "framework/pkg/conc/queue.hpp"
#include "framework/pkg/conc/sync.hpp"

namespace fenro::application {

// Event texts longer than this are parked instead of being put into the page script.
inline constexpr std::size_t eventPayloadInlineLimit = 8192;
inline constexpr std::int64_t eventPayloadMaxBytes = 67'108'864;
inline constexpr std::string_view eventPayloadPathPrefix = "/fenro/eventpayload/";

[[nodiscard]] constexpr bool shouldParkEventPayload(std::size_t jsonLength) {
  return jsonLength > eventPayloadInlineLimit;
}

struct parkedEventPayload {
  std::string data;
  std::uint64_t windowID = 0;
  conc::TimePoint created;
};

class eventPayloadStore {
 public:
  struct Options {
    conc::Duration lifetime = std::chrono::seconds(30);
    conc::Duration reapPeriod = std::chrono::milliseconds(7500);
    // The time of parking; the reaper compares it with its tick times.
    std::function<conc::TimePoint()> now = conc::Clock::now;
    // Fills the 16 bytes of an id; false when no random bytes could be had.
    std::function<bool(std::array<std::uint8_t, 16>&)> random;
  };

  eventPayloadStore();
  explicit eventPayloadStore(Options options);
  eventPayloadStore(const eventPayloadStore&) = delete;
  eventPayloadStore& operator=(const eventPayloadStore&) = delete;
  ~eventPayloadStore();

  // The id the text is parked under, or nullopt when it is refused (closed, no room, no random
  // bytes); the caller then sends the event inline.
  [[nodiscard]] std::optional<std::string> put(std::uint64_t windowID, std::string data);
  // Takes the text out; `windowID` 0 matches any window. An entry of another window stays.
  [[nodiscard]] std::optional<std::string> take(std::string_view id, std::uint64_t windowID);
  void dropWindow(std::uint64_t windowID);
  // Empties the store for good and ends the reaper.
  void close();

  // One reaper pass at tick time `tick`: drops every entry parked at least a life time earlier.
  void reap(conc::TimePoint tick);

  [[nodiscard]] std::int64_t parkedBytes() const;
  [[nodiscard]] std::size_t parkedCount() const;
  // Set once the reaper task has ended (never, when it was never started).
  [[nodiscard]] conc::Cell<void> reaperEnded() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The reply to a request for "/fenro/eventpayload/<id>". A null store answers 404.
void serveEventPayload(eventPayloadStore* store, internal::httpmodel::ResponseWriter& w,
                       const internal::httpmodel::Request& r);

}  // namespace fenro::application
