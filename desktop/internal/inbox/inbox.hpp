#pragma once

// What is unread for the signed-in login: the conversations with unread chat messages, the number
// of unread workspace notifications, and the notices already seen, so that one reported twice (by
// the real-time connection and a later catch-up, or by two windows) counts and shows once. Fed by
// the page's "session", "notice" and "snapshot" packets; nothing of it is stored.
//
//   inbox::State state;
//   state.Session("login-1");
//   if (state.Accept({.ID = "42", .Kind = "chat", .Conversation = "c:7"})) showToast(...);
//   auto [chats, notifications] = state.Counts();

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "framework/pkg/conc/guarded.hpp"

namespace koravel::inbox {

// One unread item as the page reports it.
struct Notice {
  std::string ID;            // with the kind, identifies the notice
  std::string Kind;          // "chat" or "notification"
  std::string Title;         // toast title
  std::string Body;          // toast text
  std::string Path;          // the page a click on the toast opens
  std::string Conversation;  // chat notices: the conversation key, as snapshots list it
};

struct Unread {
  std::size_t Chats = 0;           // conversations with unread messages
  std::int64_t Notifications = 0;  // never negative
  bool operator==(const Unread&) const = default;
};

// How many notice keys are remembered; the oldest goes first.
inline constexpr std::size_t kRememberedNotices = 4096;

// Every operation holds the inbox's own lock for its whole duration.
class State {
 public:
  // Makes `session` current; a different one (the empty one included) forgets everything. True
  // when it changed.
  bool Session(std::string_view session);
  // Records a notice of the current session; true when it is new. Refused without a session, an
  // id, or a kind of "chat" or "notification".
  bool Accept(const Notice& notice);
  // The page's own numbers in place of the counted ones; the seen notices stay seen.
  void Snapshot(std::span<const std::string> chats, std::int64_t notifications);
  [[nodiscard]] Unread Counts() const;

 private:
  struct contents {
    std::string session;
    std::unordered_set<std::string> seen;  // kind ":" id
    std::deque<std::string> order;         // the same keys, oldest first
    std::unordered_set<std::string> chat;
    std::int64_t notifications = 0;
  };
  fenro::conc::Guarded<contents, std::mutex> contents_;
};

}  // namespace koravel::inbox
