/*
 * Joins messages that arrive in parts, under one mutex. Each add first clears out expired sets,
 * then finds or makes the set of its id, stores the part and, once the count reaches the total,
 * swaps the parts for the joined message. Bytes and parts are counted in the store and in the
 * shared process budget; sets leave through dropLocked alone, so both counts fall together.
 */
#include "framework/pkg/application/streams/stream_chunks.hpp"

#include <utility>

#include "framework/pkg/application/streams/stream_errors.hpp"

namespace fenro::application {

streamChunkStore::streamChunkStore(const streamLimits& limits,
                                   std::shared_ptr<streamBudgets> budgets)
    : limits_(limits), budgets_(std::move(budgets)) {}

streamChunkStore::~streamChunkStore() {
  close();
}

// Needs `mu_` held. The budget is given back before the erase, which ends the set that `it` points
// to.
void streamChunkStore::dropLocked(setMap::iterator it) {
  bytes_ -= it->second.size;
  parts_ -= it->second.partCount;
  budgets_->releaseChunk(it->second.size, it->second.partCount);
  items_.erase(it);
}

Result<std::optional<std::string>> streamChunkStore::add(const std::string& id, std::uint32_t index,
                                                         std::uint32_t total, std::string part,
                                                         conc::TimePoint now) {
  std::lock_guard guard(mu_);
  if (closed_) return std::unexpected(ErrStreamClosed());
  // The successor is taken first because dropLocked invalidates `it`. Clearing before the lookup
  // also lets an expired id start over in this same call.
  for (auto it = items_.begin(); it != items_.end();) {
    auto next = std::next(it);
    if (now - it->second.created > limits_.chunkSetLifetime) dropLocked(it);
    it = next;
  }
  auto it = items_.find(id);
  bool made = false;
  if (it == items_.end()) {
    if (items_.size() >= limits_.chunkSets) return std::unexpected(ErrStreamSendBufferFull());
    it = items_.emplace(id, chunkSet{.total = total, .created = now}).first;
    made = true;
  }
  chunkSet& set = it->second;
  if (set.total != total) {
    dropLocked(it);
    return std::unexpected(Error("conflicting chunk total"));
  }
  // Assembly emptied `parts`, so this must come before the index check below, which would take any
  // index as new.
  if (set.assembled) {
    if (index == set.retryIndex && part == set.retryPart) return set.assembled;
    dropLocked(it);
    return std::unexpected(Error("duplicate chunk index"));
  }
  if (set.parts.contains(index)) {
    dropLocked(it);
    return std::unexpected(Error("duplicate chunk index"));
  }
  // Compares with what is left, since a sum could overflow: with a limit of 10 and 8 held, 2 are
  // left and a part of 3 is refused.
  if (part.size() > limits_.chunkStoreBytes - bytes_) {
    dropLocked(it);
    return std::unexpected(Error("assembled frame too large"));
  }
  // A set from an earlier call keeps its parts here, so the refused part can be sent again.
  if (!budgets_->reserveChunk(part.size(), 1)) {
    if (made) dropLocked(it);
    return std::unexpected(ErrStreamSendBufferFull());
  }
  set.size += part.size();
  set.partCount += 1;
  bytes_ += part.size();
  parts_ += 1;
  set.parts.emplace(index, std::move(part));
  if (set.partCount < set.total) return std::nullopt;

  // Every index from 0 to total - 1 is held now, and the map keeps them in order.
  std::string message;
  message.reserve(set.size);
  for (const auto& [i, bytes] : set.parts) message += bytes;
  set.retryIndex = index;
  set.retryPart = std::move(set.parts[index]);
  set.parts.clear();
  // The parts' bytes stay counted for the assembled message, which takes their place.
  set.assembled = std::move(message);
  return set.assembled;
}

void streamChunkStore::remove(const std::string& id) {
  std::lock_guard guard(mu_);
  if (auto it = items_.find(id); it != items_.end()) dropLocked(it);
}

// A second call, such as the destructor's, finds no sets and changes nothing.
void streamChunkStore::close() {
  std::lock_guard guard(mu_);
  closed_ = true;
  while (!items_.empty()) dropLocked(items_.begin());
}

std::size_t streamChunkStore::sets() const {
  std::lock_guard guard(mu_);
  return items_.size();
}

std::size_t streamChunkStore::bytes() const {
  std::lock_guard guard(mu_);
  return bytes_;
}

}  // namespace fenro::application
