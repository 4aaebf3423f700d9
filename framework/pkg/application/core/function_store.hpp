#pragma once

// The closures waiting for the main thread. Each is kept under the smallest id the store does not
// hold, so an id is reused as soon as its closure is taken out; a wake-up takes them all in
// ascending id order. The free ids are kept beside the closures, so that picking one costs the
// same however long the backlog is. Not synchronised: the application guards it with its lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace fenro::application {

class functionStore {
 public:
  struct entry {
    std::function<void()> run;
    // Called instead of `run` when the main thread's loop ends first; may be empty.
    std::function<void()> abandoned;
  };

  // Stores the closure under the smallest id the store does not hold and returns that id.
  std::uint64_t add(entry e);
  // Takes the closure under `id` out; nullopt when the store holds none.
  std::optional<entry> take(std::uint64_t id);
  // Takes every closure out, keyed by id; the store is empty afterwards.
  std::map<std::uint64_t, entry> takeAll();
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::uint64_t, entry> entries_;
  // Every id below end_ is either held or in free_; none from end_ up is held. The largest id
  // below end_ is always held, so free_ never outgrows the store.
  std::set<std::uint64_t> free_;
  std::uint64_t end_ = 0;
};

}  // namespace fenro::application
