#include "framework/internal/debounce/debounce.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "framework/pkg/conc/timer.hpp"

namespace fenro::internal::debounce {
namespace {

class debouncer : public std::enable_shared_from_this<debouncer> {
 public:
  explicit debouncer(conc::Duration after) : after_(after) {}

  void add(std::function<void()> f) {
    std::lock_guard guard(mu_);
    timer_.Stop();
    const std::uint64_t g = ++generation_;
    timer_ = conc::AfterFunc(
        after_, [self = shared_from_this(), g, f = std::move(f)] { self->fire(g, f); });
  }

 private:
  // A timer may fire just as a newer call stops it; the generation tells it that it is stale.
  void fire(std::uint64_t g, const std::function<void()>& f) {
    {
      std::lock_guard guard(mu_);
      if (g != generation_) return;
    }
    if (f) f();
  }

  std::mutex mu_;
  const conc::Duration after_;
  conc::Timer timer_;
  std::uint64_t generation_ = 0;
};

}  // namespace

Add New(conc::Duration after) {
  auto d = std::make_shared<debouncer>(after);
  return [d](std::function<void()> f) { d->add(std::move(f)); };
}

}  // namespace fenro::internal::debounce
