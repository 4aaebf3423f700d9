/*
 * Keeps texts in memory under random hex ids until a request takes them out, their life time ends,
 * or dropWindow or close removes them. One mutex guards the map, the byte total and the closed
 * flag, and each removal takes the text's size off the total. The first accepted put spawns a
 * reaper task that shares the state and sweeps on a ticker until close shuts its stop queue. The
 * HTTP handler checks method and path before it touches the store.
 */
#include "framework/pkg/application/events/payload_store.hpp"

#include <fmt/format.h>

#include <charconv>
#include <utility>

#include "framework/internal/httpmodel/request.hpp"
#include "framework/internal/httpmodel/response.hpp"
#include "framework/internal/random/random.hpp"
#include "framework/pkg/conc/select.hpp"
#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/conc/timer.hpp"

namespace fenro::application {
namespace httpmodel = internal::httpmodel;

namespace {

// Writes the high half of each byte first, so 0x0F gives "0f" and 16 bytes give 32 digits, the
// form isPayloadID accepts.
std::string hexID(const std::array<std::uint8_t, 16>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (std::uint8_t b : bytes) {
    id.push_back(kDigits[b >> 4]);
    id.push_back(kDigits[b & 0x0F]);
  }
  return id;
}

bool isPayloadID(std::string_view id) {
  if (id.size() != 32) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Gives 0 for a missing, malformed or overflowing header, and take reads 0 as any window.
// from_chars stops at the first non-digit, so the end check is what turns "8x" into 0 and not 8.
std::uint64_t windowIDHeader(const httpmodel::Request& r) {
  std::string text = r.Headers.Get("X-Fenro-Window-Id");
  std::uint64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return id;
}

}  // namespace

struct eventPayloadStore::State {
  explicit State(Options o) : options(std::move(o)) {
    if (!options.now) options.now = conc::Clock::now;
    if (!options.random) {
      options.random = [](std::array<std::uint8_t, 16>& out) {
        internal::random::Fill(out);
        return true;
      };
    }
  }

  Options options;
  mutable std::mutex mu;
  std::map<std::string, parkedEventPayload, std::less<>> items;
  std::int64_t bytes = 0;
  bool closed = false;
  conc::Once janitor;
  // Lets close run again, as it does when the destructor follows an explicit close, yet shut the
  // stop queue a single time.
  conc::Once once;
  conc::Queue<conc::Unit> stop{0};
  conc::Cell<void> reaperEnded;

  // An entry goes when created plus lifetime is at or before the tick: with 30 s, one parked at 70
  // s goes at tick 100 s and one parked at 71 s stays.
  void reap(conc::TimePoint tick) {
    std::lock_guard guard(mu);
    std::erase_if(items, [&](const auto& entry) {
      if (entry.second.created + options.lifetime > tick) return false;
      bytes -= static_cast<std::int64_t>(entry.second.data.size());
      return true;
    });
  }

  // The reaper owns a share of the state, so a store destroyed right after close leaves it
  // nothing dangling.
  static void runReaper(std::shared_ptr<State> self) {
    conc::Ticker ticker(self->options.reapPeriod);
    conc::Queue<conc::TimePoint> ticks = ticker.Ticks();
    bool stopped = false;
    while (!stopped) {
      // Nothing is sent on stop; closing it wakes that receive with no value, which ends the loop.
      conc::Select(conc::OnReceive(ticks,
                                   [&](std::optional<conc::TimePoint> t) {
                                     if (t) self->reap(*t);
                                   }),
                   conc::OnReceive(self->stop, [&](std::optional<conc::Unit>) { stopped = true; }));
    }
    ticker.Stop();
    self->reaperEnded.Set();
  }
};

eventPayloadStore::eventPayloadStore() : eventPayloadStore(Options{}) {}

eventPayloadStore::eventPayloadStore(Options options)
    : state_(std::make_shared<State>(std::move(options))) {}

eventPayloadStore::~eventPayloadStore() {
  close();
}

std::optional<std::string> eventPayloadStore::put(std::uint64_t windowID, std::string data) {
  std::array<std::uint8_t, 16> random{};
  // Runs before the lock is taken, whereas options.now below runs under it, so a supplied clock
  // must not call back into the store: the mutex is not recursive.
  if (!state_->options.random(random)) return std::nullopt;
  std::string id = hexID(random);
  auto size = static_cast<std::int64_t>(data.size());

  std::lock_guard guard(state_->mu);
  // The total may reach the cap exactly: one byte short of it, a 1-byte text fits and a 2-byte
  // text is refused.
  if (state_->closed || state_->bytes + size > eventPayloadMaxBytes) return std::nullopt;
  state_->items[id] = parkedEventPayload{std::move(data), windowID, state_->options.now()};
  state_->bytes += size;
  // Started under the lock and after the closed check, so no reaper can start once close has set
  // the flag.
  state_->janitor.Do([self = state_] { conc::Spawn([self] { State::runReaper(self); }); });
  return id;
}

std::optional<std::string> eventPayloadStore::take(std::string_view id, std::uint64_t windowID) {
  std::lock_guard guard(state_->mu);
  auto it = state_->items.find(id);
  if (it == state_->items.end()) return std::nullopt;
  if (windowID != 0 && it->second.windowID != windowID) return std::nullopt;
  std::string data = std::move(it->second.data);
  state_->items.erase(it);
  state_->bytes -= static_cast<std::int64_t>(data.size());
  return data;
}

void eventPayloadStore::dropWindow(std::uint64_t windowID) {
  std::lock_guard guard(state_->mu);
  std::erase_if(state_->items, [&](const auto& entry) {
    if (entry.second.windowID != windowID) return false;
    state_->bytes -= static_cast<std::int64_t>(entry.second.data.size());
    return true;
  });
}

void eventPayloadStore::close() {
  {
    std::lock_guard guard(state_->mu);
    state_->closed = true;
    state_->items.clear();
    state_->bytes = 0;
  }
  state_->janitor.MarkDone();
  // Done after the lock is released and without waiting for the reaper; reaperEnded tells when it
  // is gone.
  state_->once.Do([this] { state_->stop.Close(); });
}

void eventPayloadStore::reap(conc::TimePoint tick) {
  state_->reap(tick);
}

std::int64_t eventPayloadStore::parkedBytes() const {
  std::lock_guard guard(state_->mu);
  return state_->bytes;
}

std::size_t eventPayloadStore::parkedCount() const {
  std::lock_guard guard(state_->mu);
  return state_->items.size();
}

conc::Cell<void> eventPayloadStore::reaperEnded() const {
  return state_->reaperEnded;
}

void serveEventPayload(eventPayloadStore* store, httpmodel::ResponseWriter& w,
                       const httpmodel::Request& r) {
  constexpr std::string_view kNotFound = "404 page not found";
  if (store == nullptr) {
    httpmodel::Error(w, kNotFound, httpmodel::StatusNotFound);
    return;
  }
  if (r.Method != "GET" && r.Method != "HEAD") {
    w.Headers().Set("Allow", "GET, HEAD");
    httpmodel::Error(w, "method not allowed", httpmodel::StatusMethodNotAllowed);
    return;
  }
  std::string path = r.Path();
  std::string_view id = path;
  if (!id.starts_with(eventPayloadPathPrefix)) {
    httpmodel::Error(w, kNotFound, httpmodel::StatusNotFound);
    return;
  }
  id.remove_prefix(eventPayloadPathPrefix.size());
  if (!isPayloadID(id)) {
    httpmodel::Error(w, kNotFound, httpmodel::StatusNotFound);
    return;
  }
  // The entry leaves the store here, before any reply is written, so a HEAD or a failed write uses
  // it up too.
  auto payload = store->take(id, windowIDHeader(r));
  if (!payload) {
    httpmodel::Error(w, kNotFound, httpmodel::StatusNotFound);
    return;
  }
  auto& h = w.Headers();
  h.Set("Content-Type", "application/json");
  h.Set("Cache-Control", "no-store");
  h.Set("Content-Length", fmt::format("{}", payload->size()));
  w.WriteHeader(httpmodel::StatusOK);
  if (r.Method == "HEAD") return;
  w.Write(*payload);
}

}  // namespace fenro::application
