#pragma once

// The bodies of runtime calls that pages send in parts, while they are reassembled. A set of parts
// is named by its chunk id and announces its number of parts with each; parts may come in any
// order and one sent again replaces the one held. The part that completes a set takes the joined
// body; a set that is refused or left unfinished too long is dropped. Every request runs in a task
// of its own, so the store and each set have locks of their own.

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "framework/pkg/conc/guarded.hpp"
#include "framework/pkg/conc/queue.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

struct chunkLimits {
  // The most parts a set may announce.
  int maxParts = 1024;
  // The most bytes a joined body may hold.
  std::size_t maxBody = 64u << 20;
  // The most bytes all unfinished sets may hold together, their ids and records counted: a page
  // cannot make the process hold more than this, however many sets it opens.
  std::size_t maxPending = 256u << 20;
  // The most unfinished sets at once.
  std::size_t maxSets = 256;
};

// What a set's id, its record and each part's entry count toward the budget beside their bytes.
inline constexpr std::size_t chunkSetRecordCost = 256;
inline constexpr std::size_t chunkPartEntryCost = 64;

class chunkStore {
 public:
  explicit chunkStore(chunkLimits limits = {}) : limits_(limits) {}

  // Stores part `index` (0 to total - 1, checked by the caller) of the set `id`, created now when
  // there is none. The joined body when this part completed the set, nothing while parts are
  // missing; an error when the set is refused and dropped (another total than the set's, too
  // large a body), or when the part or a new set does not fit the budget or the number of sets
  // (which drops nothing held).
  [[nodiscard]] Result<std::optional<std::string>> add(const std::string& id, int index, int total,
                                                       std::string part, conc::TimePoint now);
  // Drops the sets created more than `maxAge` before `now`.
  void expire(conc::TimePoint now, conc::Duration maxAge);

  // The unfinished sets, the bytes their parts hold, and what they count toward the budget.
  [[nodiscard]] std::size_t pendingSets() const;
  [[nodiscard]] std::size_t pendingBytes() const { return held_.load(); }
  [[nodiscard]] std::size_t pendingCost() const { return cost_.load(); }

 private:
  struct pendingChunks {
    std::mutex mu;
    std::map<int, std::string> chunks;
    int total = 0;
    std::size_t size = 0;
    // What the set counts toward the budget: its parts' bytes, its id, its record and entries.
    std::size_t cost = 0;
    conc::TimePoint createdAt;
    // Completed, refused or expired: out of the store, so a part that still reaches it belongs
    // to a new set of the same id.
    bool closed = false;
  };

  // The set under the id, made now when there is none and it fits; none when it does not.
  [[nodiscard]] std::shared_ptr<pendingChunks> findOrCreate(const std::string& id, int total,
                                                            conc::TimePoint now);
  // Counts `n` more toward the budget; false, counting nothing, when they do not fit.
  [[nodiscard]] bool reserve(std::size_t n);
  // Takes the set out of the store, when the store still holds this one under the id, and gives
  // back what it held. Called with the set's lock held.
  void dropLocked(const std::string& id, const std::shared_ptr<pendingChunks>& set);

  const chunkLimits limits_;
  conc::Guarded<std::unordered_map<std::string, std::shared_ptr<pendingChunks>>> sets_;
  std::atomic<std::size_t> held_{0};
  std::atomic<std::size_t> cost_{0};
};

}  // namespace fenro::application
