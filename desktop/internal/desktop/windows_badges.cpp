/*
 * Passes start and stop on to the dock service and brings each window's badge to the text for the
 * count.
 */
#include "desktop/internal/desktop/windows_badges.hpp"

#include <optional>
#include <utility>

namespace koravel::desktop {

fenro::Result<> windowsBadges::close() {
  return dock_->ServiceShutdown();
}

fenro::Result<> windowsBadges::start(const fenro::conc::Context& ctx,
                                     const fenro::application::ServiceOptions& options) {
  return dock_->ServiceStartup(ctx, options);
}

fenro::Result<> windowsBadges::update(const std::vector<windowRef>& windows, std::int64_t count) {
  const std::string text = badgeText(count);
  // Built afresh, so windows that are no longer listed or whose call failed drop out.
  decltype(applied_) applied;
  fenro::Result<> first;
  for (const windowRef& window : windows) {
    if (auto it = applied_.find(window); it != applied_.end() && it->second == text) {
      applied[window] = text;
      continue;
    }
    fenro::Result<> set = dock_->KoravelSetWindowBadge(
        window, text.empty() ? std::nullopt : std::optional<std::string>(text));
    if (set) {
      applied[window] = text;
    } else if (first) {
      // `first` still holds success here: the first error is kept, and the remaining windows get
      // their turn.
      first = std::move(set);
    }
  }
  applied_ = std::move(applied);
  return first;
}

}  // namespace koravel::desktop
