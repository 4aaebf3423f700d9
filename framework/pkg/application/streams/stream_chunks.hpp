#pragma once

// The messages a page sends in parts, while they are reassembled: one store per session, sets
// named by the page's chunk id, parts in any order. A set lives a limited time after its first
// part; the part that completes it gets the joined message, and the set keeps it for one retry
// of that same part (when the connection was behind and the page sends the last part again).
// What sets hold counts against the session's store and the process's budget.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "framework/pkg/application/streams/stream_budgets.hpp"
#include "framework/pkg/application/streams/stream_limits.hpp"
#include "framework/pkg/conc/queue.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

class streamChunkStore {
 public:
  streamChunkStore(const streamLimits& limits, std::shared_ptr<streamBudgets> budgets);
  ~streamChunkStore();
  streamChunkStore(const streamChunkStore&) = delete;
  streamChunkStore& operator=(const streamChunkStore&) = delete;

  // Stores part `index` of `total` (checked by the caller) of the set `id`. The whole message
  // once this part completes the set (or is the completing part sent again), nothing while parts
  // are missing. Errors: ErrStreamClosed for a closed store, ErrStreamSendBufferFull when the
  // store has no room for another set or the process budget is spent, and the texts "conflicting
  // chunk total", "duplicate chunk index" and "assembled frame too large", which drop the set.
  Result<std::optional<std::string>> add(const std::string& id, std::uint32_t index,
                                         std::uint32_t total, std::string part,
                                         conc::TimePoint now);
  void remove(const std::string& id);
  // Drops every set and refuses parts from now on.
  void close();

  [[nodiscard]] std::size_t sets() const;
  [[nodiscard]] std::size_t bytes() const;

 private:
  struct chunkSet {
    std::map<std::uint32_t, std::string> parts;
    std::uint32_t total = 0;
    std::size_t size = 0;
    std::size_t partCount = 0;
    conc::TimePoint created;
    std::optional<std::string> assembled;
    std::uint32_t retryIndex = 0;
    std::string retryPart;
  };
  using setMap = std::map<std::string, chunkSet>;
  void dropLocked(setMap::iterator it);

  const streamLimits limits_;
  const std::shared_ptr<streamBudgets> budgets_;
  mutable std::mutex mu_;
  setMap items_;
  std::size_t bytes_ = 0;
  std::size_t parts_ = 0;
  bool closed_ = false;
};

}  // namespace fenro::application
