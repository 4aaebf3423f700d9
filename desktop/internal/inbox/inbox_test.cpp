#include "desktop/internal/inbox/inbox.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace koravel::inbox {
namespace {

Notice chat(std::string id, std::string conversation) {
  return {
      .ID = std::move(id), .Kind = "chat", .Title = "t", .Conversation = std::move(conversation)};
}
Notice notification(std::string id) {
  return {.ID = std::move(id), .Kind = "notification", .Path = "/acme/notifications"};
}

TEST(Inbox, CountsEachNoticeOnce) {
  State state;
  ASSERT_TRUE(state.Session("login-1"));
  EXPECT_TRUE(state.Accept(chat("1", "c:7")));
  EXPECT_FALSE(state.Accept(chat("1", "c:7"))) << "the same notice twice";
  EXPECT_FALSE(state.Accept(chat("1", "c:8"))) << "the key is kind and id, whatever else it says";
  EXPECT_TRUE(state.Accept(chat("2", "c:7"))) << "a second message of the same conversation";
  EXPECT_TRUE(state.Accept(notification("1"))) << "the same id of the other kind";
  EXPECT_FALSE(state.Accept(notification("1")));
  EXPECT_TRUE(state.Accept(chat("3", ""))) << "seen, though it counts nowhere";
  EXPECT_FALSE(state.Accept(chat("3", "c:9")));
  EXPECT_EQ(state.Counts(), (Unread{.Chats = 1, .Notifications = 1}));
}

TEST(Inbox, RefusedNoticesChangeNothing) {
  State state;
  EXPECT_FALSE(state.Accept(chat("1", "c:1"))) << "before any session";
  EXPECT_FALSE(state.Accept(notification("1")));
  ASSERT_TRUE(state.Session("login-1"));
  EXPECT_TRUE(state.Accept(chat("1", "c:1"))) << "the refused one was not remembered";
  EXPECT_FALSE(state.Accept(chat("", "c:2")));
  for (const char* kind : {"", "Chat", "message", "notifications"}) {
    EXPECT_FALSE(state.Accept({.ID = "9", .Kind = kind, .Conversation = "c:3"})) << kind;
  }
  EXPECT_EQ(state.Counts(), (Unread{.Chats = 1, .Notifications = 0}));
}

TEST(Inbox, ASessionChangeForgetsEverything) {
  State state;
  EXPECT_FALSE(state.Session("")) << "no session is the starting one";
  ASSERT_TRUE(state.Session("login-1"));
  ASSERT_TRUE(state.Accept(chat("1", "c:1")));
  ASSERT_TRUE(state.Accept(notification("1")));

  EXPECT_FALSE(state.Session("login-1"));
  EXPECT_EQ(state.Counts(), (Unread{.Chats = 1, .Notifications = 1}));
  EXPECT_FALSE(state.Accept(chat("1", "c:1")));

  EXPECT_TRUE(state.Session("login-2"));
  EXPECT_EQ(state.Counts(), Unread{});
  EXPECT_TRUE(state.Accept(chat("1", "c:1"))) << "seen notices belong to their session";

  EXPECT_TRUE(state.Session("")) << "signing out";
  EXPECT_EQ(state.Counts(), Unread{});
  EXPECT_FALSE(state.Accept(notification("2")));
}

TEST(Inbox, SnapshotsReplaceTheCountsButNotTheSeenNotices) {
  State state;
  ASSERT_TRUE(state.Session("login-1"));
  ASSERT_TRUE(state.Accept(chat("1", "c:1")));
  ASSERT_TRUE(state.Accept(notification("1")));

  const std::vector<std::string> chats = {"c:2", "", "c:3", "c:2"};
  state.Snapshot(chats, 5);
  EXPECT_EQ(state.Counts(), (Unread{.Chats = 2, .Notifications = 5}));
  EXPECT_FALSE(state.Accept(chat("1", "c:1"))) << "already shown";

  state.Snapshot({}, -3);
  EXPECT_EQ(state.Counts(), Unread{});

  // The largest count a page may report stays the largest after one more notice.
  state.Snapshot({}, std::numeric_limits<std::int64_t>::max());
  ASSERT_TRUE(state.Accept(notification("2")));
  EXPECT_EQ(state.Counts().Notifications, std::numeric_limits<std::int64_t>::max());
}

TEST(Inbox, RemembersTheNewest4096Notices) {
  State state;
  ASSERT_TRUE(state.Session("login-1"));
  for (std::size_t i = 1; i <= kRememberedNotices + 1; ++i) {
    ASSERT_TRUE(state.Accept(notification(std::to_string(i)))) << i;
  }
  EXPECT_EQ(state.Counts().Notifications, 4097);
  // The second to the 4097th are still known; the first was forgotten and counts again.
  EXPECT_FALSE(state.Accept(notification("2")));
  EXPECT_FALSE(state.Accept(notification("4097")));
  EXPECT_TRUE(state.Accept(notification("1")));
  // Taking it back in pushed out the next oldest, and that one the next; the one after stays.
  EXPECT_TRUE(state.Accept(notification("2")));
  EXPECT_TRUE(state.Accept(notification("3")));
  EXPECT_FALSE(state.Accept(notification("5")));
  EXPECT_EQ(state.Counts().Notifications, 4100);
}

// Several windows report the same notices at once while the tray reads the counts: each notice is
// taken exactly once, and the counts only ever grow to the exact totals.
TEST(Inbox, ConcurrentReportsCountEachNoticeOnce) {
  constexpr int kWriters = 4;
  constexpr int kNotices = 1000;  // per kind; fewer than the remembered keys
  State state;
  ASSERT_TRUE(state.Session("login-1"));
  std::atomic<int> accepted{0};
  std::atomic<bool> writing{true};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int n = 0; n < kNotices; ++n) {
        // Each writer walks the notices in an order of its own.
        const int i = (n * (2 * w + 1) + w * 97) % kNotices;
        if (state.Accept(chat("m" + std::to_string(i), "c:" + std::to_string(i % 50)))) ++accepted;
        if (state.Accept(notification(std::to_string(i)))) ++accepted;
      }
    });
  }
  std::thread reader([&] {
    Unread last;
    while (writing.load()) {
      const Unread now = state.Counts();
      EXPECT_GE(now.Chats, last.Chats);
      EXPECT_GE(now.Notifications, last.Notifications);
      EXPECT_LE(now.Chats, 50u);
      EXPECT_LE(now.Notifications, kNotices);
      last = now;
    }
  });
  for (auto& writer : writers) writer.join();
  writing = false;
  reader.join();
  EXPECT_EQ(accepted.load(), 2 * kNotices);
  EXPECT_EQ(state.Counts(), (Unread{.Chats = 50, .Notifications = kNotices}));
}

// A session change racing with reports: whatever the order, the inbox ends up with the counts of
// what was accepted after the last change, never a mix.
TEST(Inbox, ConcurrentSessionChangesLeaveConsistentCounts) {
  State state;
  std::atomic<bool> running{true};
  std::thread switcher([&] {
    for (int i = 0; i < 2000; ++i) {
      (void)state.Session(i % 2 == 0 ? "login-1" : "login-2");
      state.Snapshot({}, i % 7);
    }
    running = false;
  });
  std::thread reporter([&] {
    for (int i = 0; running.load(); ++i) {
      (void)state.Accept(notification(std::to_string(i % 300)));
      (void)state.Accept(chat(std::to_string(i % 300), "c:" + std::to_string(i % 3)));
    }
  });
  switcher.join();
  reporter.join();
  const Unread counts = state.Counts();
  EXPECT_LE(counts.Chats, 3u);
  // The last switch left "login-2" current: it changes nothing now.
  EXPECT_FALSE(state.Session("login-2"));
}

}  // namespace
}  // namespace koravel::inbox
