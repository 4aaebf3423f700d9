#include "desktop/internal/desktop/badges.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace koravel::desktop {

namespace {

constexpr std::int64_t kLargestBadge = 99;

// Chats and notifications together; the page sets the notification count, which may be as large
// as the type holds, so the sum stops there rather than overflow.
std::int64_t unreadCount(const inbox::Unread& unread) {
  constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
  const auto chats = static_cast<std::int64_t>(
      std::min<std::size_t>(unread.Chats, static_cast<std::size_t>(largest)));
  if (unread.Notifications > largest - chats) return largest;
  return chats + unread.Notifications;
}

}  // namespace

std::string badgeText(std::int64_t count) {
  if (count <= 0) return {};
  if (count > kLargestBadge) return std::to_string(kLargestBadge) + "+";
  return std::to_string(count);
}

fenro::Result<> badgeService::ServiceStartup(const fenro::conc::Context& ctx,
                                             const fenro::application::ServiceOptions& options) {
  if (fenro::Result<> started = backend_->start(ctx, options); !started) {
    logger_.Warn("App icon badges unavailable", {{"error", started.error()}});
    return {};
  }
  ready_ = true;
  return {};
}

fenro::Result<> badgeService::ServiceShutdown() {
  if (!ready_.load()) return {};
  return backend_->close();
}

void badgeService::updateBadges(desktopApp& app) {
  if (!ready_.load() || app.quitting) return;
  const std::int64_t count = app.cfg.ShowUnreadBadge ? unreadCount(app.state.Counts()) : 0;
  std::vector<windowRef> windows;
  for (const windowRef& window : {app.main, app.chat}) {
    if (window && window->NativeWindow() != nullptr) windows.push_back(window);
  }
  fenro::Result<> updated = backend_->update(windows, count);
  if (updated) {
    lastError_.clear();
    return;
  }
  std::string message = updated.error().Text();
  if (message != lastError_)
    logger_.Warn("Could not update app badge", {{"error", updated.error()}});
  lastError_ = std::move(message);
}

}  // namespace koravel::desktop
