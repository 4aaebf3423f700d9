#include "framework/pkg/application/core/function_store.hpp"

#include <iterator>
#include <limits>
#include <utility>

#include "framework/pkg/panics/panics.hpp"

namespace fenro::application {

std::uint64_t functionStore::add(entry e) {
  if (!free_.empty()) {
    const std::uint64_t id = *free_.begin();
    free_.erase(free_.begin());
    entries_.emplace(id, std::move(e));
    return id;
  }
  // Every id below end_ is held, so end_ is the largest key yet and goes at the end. The largest
  // 64-bit value stays unused as the end mark: no store can hold that many closures anyway.
  if (end_ == std::numeric_limits<std::uint64_t>::max()) {
    panics::Fatal("Too many functions have been dispatched to the main thread");
  }
  const std::uint64_t id = end_++;
  entries_.emplace_hint(entries_.end(), id, std::move(e));
  return id;
}

std::optional<functionStore::entry> functionStore::take(std::uint64_t id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  entry e = std::move(it->second);
  entries_.erase(it);
  if (id + 1 != end_) {
    free_.insert(id);
    return e;
  }
  // The top id went: lower end_ past it and past the free ids just below it.
  end_ = id;
  while (!free_.empty() && *free_.rbegin() + 1 == end_) {
    free_.erase(std::prev(free_.end()));
    --end_;
  }
  return e;
}

std::map<std::uint64_t, functionStore::entry> functionStore::takeAll() {
  std::map<std::uint64_t, entry> all;
  all.swap(entries_);
  free_.clear();
  end_ = 0;
  return all;
}

}  // namespace fenro::application
