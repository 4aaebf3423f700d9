#include "desktop/internal/inbox/inbox.hpp"

#include <limits>

namespace koravel::inbox {

bool State::Session(std::string_view session) {
  auto held = contents_.Lock();
  if (held->session == session) return false;
  *held = contents{};
  held->session = std::string(session);
  return true;
}

bool State::Accept(const Notice& notice) {
  if (notice.ID.empty() || (notice.Kind != "chat" && notice.Kind != "notification")) return false;
  std::string key = notice.Kind + ":" + notice.ID;
  auto held = contents_.Lock();
  if (held->session.empty()) return false;
  if (!held->seen.insert(key).second) return false;
  held->order.push_back(std::move(key));
  if (held->order.size() > kRememberedNotices) {
    held->seen.erase(held->order.front());
    held->order.pop_front();
  }
  if (notice.Kind == "chat") {
    if (!notice.Conversation.empty()) held->chat.insert(notice.Conversation);
  } else if (held->notifications < std::numeric_limits<std::int64_t>::max()) {
    // A snapshot may have set the largest count; one more must not wrap it negative.
    ++held->notifications;
  }
  return true;
}

void State::Snapshot(std::span<const std::string> chats, std::int64_t notifications) {
  auto held = contents_.Lock();
  held->chat.clear();
  for (const std::string& key : chats) {
    if (!key.empty()) held->chat.insert(key);
  }
  held->notifications = notifications < 0 ? 0 : notifications;
}

Unread State::Counts() const {
  auto held = contents_.RLock();
  return {.Chats = held->chat.size(), .Notifications = held->notifications};
}

}  // namespace koravel::inbox
