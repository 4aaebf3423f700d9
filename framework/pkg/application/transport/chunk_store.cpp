#include "framework/pkg/application/transport/chunk_store.hpp"

#include <utility>
#include <vector>

namespace fenro::application {

namespace {

Error tooManyPending() {
  return errs::NewInvalidRuntimeCallErrorf("too many chunked bodies pending");
}

}  // namespace

bool chunkStore::reserve(std::size_t n) {
  std::size_t now = cost_.load();
  do {
    if (n > limits_.maxPending || now > limits_.maxPending - n) return false;
  } while (!cost_.compare_exchange_weak(now, now + n));
  return true;
}

std::shared_ptr<chunkStore::pendingChunks> chunkStore::findOrCreate(const std::string& id,
                                                                    int total,
                                                                    conc::TimePoint now) {
  auto held = sets_.Lock();
  if (auto it = held->find(id); it != held->end()) return it->second;
  const std::size_t cost = chunkSetRecordCost + id.size();
  if (held->size() >= limits_.maxSets || !reserve(cost)) return nullptr;
  auto set = std::make_shared<pendingChunks>();
  set->total = total;
  set->createdAt = now;
  set->cost = cost;
  held->emplace(id, set);
  return set;
}

void chunkStore::dropLocked(const std::string& id, const std::shared_ptr<pendingChunks>& set) {
  set->closed = true;
  held_.fetch_sub(set->size);
  cost_.fetch_sub(set->cost);
  auto held = sets_.Lock();
  if (auto it = held->find(id); it != held->end() && it->second == set) held->erase(it);
}

Result<std::optional<std::string>> chunkStore::add(const std::string& id, int index, int total,
                                                   std::string part, conc::TimePoint now) {
  for (;;) {
    std::shared_ptr<pendingChunks> set = findOrCreate(id, total, now);
    if (!set) return std::unexpected(tooManyPending());
    std::unique_lock lock(set->mu);
    // Taken out meanwhile by the part that completed it, a refusal or the clean-up.
    if (set->closed) continue;
    if (set->total != total) {
      dropLocked(id, set);
      return std::unexpected(errs::NewInvalidRuntimeCallErrorf("inconsistent chunk total"));
    }
    const std::size_t length = part.size();
    auto old = set->chunks.find(index);
    const bool again = old != set->chunks.end();
    const std::size_t replaced = again ? old->second.size() : 0;
    if (set->size - replaced + length > limits_.maxBody) {
      dropLocked(id, set);
      return std::unexpected(errs::NewInvalidRuntimeCallErrorf("assembled body too large"));
    }
    // Counted before it is taken, so that parts of other sets arriving at the same moment never
    // hold more than the budget together. A refused part leaves its set as it was, unless the
    // set was opened for it and holds nothing.
    const std::size_t growth = length + (again ? 0 : chunkPartEntryCost);
    if (!reserve(growth)) {
      if (set->chunks.empty()) dropLocked(id, set);
      return std::unexpected(tooManyPending());
    }
    cost_.fetch_sub(replaced);
    set->cost = set->cost + growth - replaced;
    set->size = set->size - replaced + length;
    held_.fetch_add(length);
    held_.fetch_sub(replaced);
    set->chunks[index] = std::move(part);
    if (set->chunks.size() < static_cast<std::size_t>(set->total)) return std::nullopt;
    std::string body;
    body.reserve(set->size);
    // The map keeps the indices in order, and holds exactly 0 to total - 1 now.
    for (auto& [i, chunk] : set->chunks) body += chunk;
    dropLocked(id, set);
    return body;
  }
}

void chunkStore::expire(conc::TimePoint now, conc::Duration maxAge) {
  std::vector<std::pair<std::string, std::shared_ptr<pendingChunks>>> all;
  {
    auto held = sets_.RLock();
    all.assign(held->begin(), held->end());
  }
  for (auto& [id, set] : all) {
    std::lock_guard lock(set->mu);
    if (!set->closed && now - set->createdAt > maxAge) dropLocked(id, set);
  }
}

std::size_t chunkStore::pendingSets() const {
  return sets_.RLock()->size();
}

}  // namespace fenro::application
