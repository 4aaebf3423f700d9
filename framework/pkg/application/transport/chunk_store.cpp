#include "framework/pkg/application/transport/chunk_store.hpp"

#include <utility>
#include <vector>

namespace fenro::application {

std::shared_ptr<chunkStore::pendingChunks> chunkStore::findOrCreate(const std::string& id,
                                                                    int total,
                                                                    conc::TimePoint now) {
  auto held = sets_.Lock();
  auto [it, created] = held->try_emplace(id);
  if (created) {
    it->second = std::make_shared<pendingChunks>();
    it->second->total = total;
    it->second->createdAt = now;
  }
  return it->second;
}

void chunkStore::dropLocked(const std::string& id, const std::shared_ptr<pendingChunks>& set) {
  set->closed = true;
  held_.fetch_sub(set->size);
  auto held = sets_.Lock();
  if (auto it = held->find(id); it != held->end() && it->second == set) held->erase(it);
}

Result<std::optional<std::string>> chunkStore::add(const std::string& id, int index, int total,
                                                   std::string part, conc::TimePoint now) {
  for (;;) {
    std::shared_ptr<pendingChunks> set = findOrCreate(id, total, now);
    std::unique_lock lock(set->mu);
    // Taken out meanwhile by the part that completed it, a refusal or the clean-up.
    if (set->closed) continue;
    if (set->total != total) {
      dropLocked(id, set);
      return std::unexpected(errs::NewInvalidRuntimeCallErrorf("inconsistent chunk total"));
    }
    const std::size_t length = part.size();
    std::size_t replaced = 0;
    if (auto old = set->chunks.find(index); old != set->chunks.end()) replaced = old->second.size();
    set->chunks[index] = std::move(part);
    set->size = set->size - replaced + length;
    // What all sets hold with this part in place of the one it replaces; other sets' parts may
    // come in at the same moment, and each sees the others' bytes.
    const std::size_t pending = held_.fetch_add(length) + length - replaced;
    held_.fetch_sub(replaced);
    if (set->size > limits_.maxBody) {
      dropLocked(id, set);
      return std::unexpected(errs::NewInvalidRuntimeCallErrorf("assembled body too large"));
    }
    if (pending > limits_.maxPending) {
      dropLocked(id, set);
      return std::unexpected(errs::NewInvalidRuntimeCallErrorf("too many chunked bodies pending"));
    }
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
