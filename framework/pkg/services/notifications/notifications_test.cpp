/*
 * Checks the service against a notifier that records calls instead of showing toasts, so each
 * forwarded call appears as text in a list the test still holds. Activations are played in either
 * by calling the service's handler directly or through the sinks the notifiers were given. The
 * cases cover validation and forwarding, replacement of the response callback, also under
 * concurrent delivery, and the making of the process's one service. That last case uses the real
 * platform notifier and state that lasts as long as the process.
 */
#include "framework/pkg/services/notifications/notifications.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/pkg/application/core/platform.hpp"

namespace fenro::services::notifications {
namespace {

// A notifier that notes every call it gets, with the toast's id or the argument.
class recordingNotifier final : public platformNotifier {
 public:
  // Both records are shared because the service takes sole ownership of the notifier; the test
  // reads and delivers through its own copies of the pointers. Without a sink argument the
  // notifier makes one that no one outside sees.
  explicit recordingNotifier(std::shared_ptr<std::vector<std::string>> calls,
                             std::shared_ptr<resultSink> sink = std::make_shared<resultSink>())
      : calls_(std::move(calls)), sink_(std::move(sink)) {}

  // Kept where the test can deliver activations through it.
  void setResultSink(resultSink sink) override { *sink_ = std::move(sink); }

  // The comma notes the call, drops that result and answers true.
  Result<bool> CheckNotificationAuthorization() override { return note("check", ""), true; }
  Result<> RegisterNotificationCategory(const NotificationCategory& c) override {
    return note("register", c.ID);
  }
  Result<> RemoveAllDeliveredNotifications() override { return note("removeAllDelivered", ""); }
  Result<> RemoveAllPendingNotifications() override { return note("removeAllPending", ""); }
  Result<> RemoveDeliveredNotification(const std::string& id) override {
    return note("removeDelivered", id);
  }
  Result<> RemoveNotification(const std::string& id) override { return note("remove", id); }
  Result<> RemoveNotificationCategory(const std::string& id) override {
    return note("removeCategory", id);
  }
  Result<> RemovePendingNotification(const std::string& id) override {
    return note("removePending", id);
  }
  Result<bool> RequestNotificationAuthorization() override { return note("request", ""), true; }
  Result<> SendNotification(const NotificationOptions& o) override { return note("send", o.ID); }
  Result<> SendNotificationWithActions(const NotificationOptions& o) override {
    return note("sendWithActions", o.ID);
  }
  // Fails on purpose and notes nothing, so the shut-down shows up as this error and not as an
  // entry in the list.
  Result<> Shutdown() override { return std::unexpected(Error("store failed")); }
  Result<> Startup(const conc::Context&, const application::ServiceOptions& o) override {
    return note("startup", o.Name);
  }
  Result<> UpdateNotification(const NotificationOptions& o) override {
    return note("update", o.ID);
  }

 private:
  // An operation and its argument make one entry: SendNotification with the ID 1 gives send:1, and
  // an empty argument leaves the colon at the end, as in check:.
  Result<> note(const std::string& op, const std::string& arg) {
    calls_->push_back(op + ":" + arg);
    return {};
  }
  std::shared_ptr<std::vector<std::string>> calls_;
  std::shared_ptr<resultSink> sink_;
};

struct serviceFixture {
  // Declared before the service, whose initialiser reads it: members are initialised in the order
  // of declaration.
  std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
  NotificationService service{std::make_unique<recordingNotifier>(calls)};
};

TEST(NotificationService, InvalidToastsReachNothingAndEverythingElseIsForwardedUnchanged) {
  serviceFixture f;
  for (auto send :
       {&NotificationService::SendNotification, &NotificationService::SendNotificationWithActions,
        &NotificationService::UpdateNotification}) {
    Result<> r = (f.service.*send)(NotificationOptions{.Title = "A"});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Text(), "notification ID cannot be empty");
  }
  EXPECT_TRUE(f.calls->empty());

  conc::Context ctx = conc::Background();
  ASSERT_TRUE(f.service.ServiceStartup(ctx, {.Name = "n"}));
  ASSERT_TRUE(f.service.SendNotification({.ID = "1", .Title = "A"}));
  ASSERT_TRUE(f.service.SendNotificationWithActions({.ID = "2", .Title = "A"}));
  ASSERT_TRUE(f.service.UpdateNotification({.ID = "3", .Title = "A"}));
  ASSERT_TRUE(f.service.RegisterNotificationCategory({}));
  ASSERT_TRUE(f.service.RemoveNotificationCategory("c"));
  ASSERT_TRUE(f.service.RemoveAllPendingNotifications());
  ASSERT_TRUE(f.service.RemovePendingNotification("p"));
  ASSERT_TRUE(f.service.RemoveAllDeliveredNotifications());
  ASSERT_TRUE(f.service.RemoveDeliveredNotification("d"));
  ASSERT_TRUE(f.service.RemoveNotification("r"));
  // Compared with true because ASSERT_TRUE on a Result would only tell that it holds a value, even
  // if that value were false.
  EXPECT_EQ(f.service.RequestNotificationAuthorization(), true);
  EXPECT_EQ(f.service.CheckNotificationAuthorization(), true);
  Result<> down = f.service.ServiceShutdown();
  ASSERT_FALSE(down.has_value());
  EXPECT_EQ(down.error().Text(), "store failed") << "the platform's error comes back unchanged";

  // The whole list is compared, so an extra, missing or reordered call fails too; the three
  // refused toasts have left no entry.
  EXPECT_EQ(*f.calls,
            (std::vector<std::string>{
                "startup:n", "send:1", "sendWithActions:2", "update:3",
                "register:", "removeCategory:c", "removeAllPending:", "removePending:p",
                "removeAllDelivered:", "removeDelivered:d", "remove:r", "request:", "check:"}));
}

TEST(NotificationService, HandsEachResultToTheOneCallbackOnce) {
  serviceFixture f;
  f.service.handleNotificationResult({.Response = {.ID = "dropped"}});  // no callback yet

  std::vector<std::string> first;
  std::vector<std::string> second;
  f.service.OnNotificationResponse(
      [&](const NotificationResult& r) { first.push_back(r.Response.ID); });
  f.service.handleNotificationResult({.Response = {.ID = "1", .UserInfo = {{"k", "v"}}}});
  f.service.OnNotificationResponse([&](const NotificationResult& r) {
    second.push_back(r.Error ? r.Error->Text() : r.Response.ID);
  });
  f.service.handleNotificationResult({.Error = Error("undecodable")});
  EXPECT_EQ(first, std::vector<std::string>{"1"});
  EXPECT_EQ(second, std::vector<std::string>{"undecodable"});
}

TEST(NotificationService, ANotifierHandsActivationsToTheServiceThatOwnsIt) {
  auto calls = std::make_shared<std::vector<std::string>>();
  auto firstSink = std::make_shared<resultSink>();
  auto secondSink = std::make_shared<resultSink>();
  // The two notifiers share the call list but not the sink, so a result that lands in the wrong
  // service's list shows that the routing went through something common to both.
  NotificationService first{std::make_unique<recordingNotifier>(calls, firstSink)};
  NotificationService second{std::make_unique<recordingNotifier>(calls, secondSink)};
  std::vector<std::string> toFirst;
  std::vector<std::string> toSecond;
  first.OnNotificationResponse(
      [&](const NotificationResult& r) { toFirst.push_back(r.Response.ID); });
  second.OnNotificationResponse(
      [&](const NotificationResult& r) { toSecond.push_back(r.Response.ID); });
  ASSERT_TRUE(*firstSink && *secondSink) << "each service gives its notifier a sink";
  (*firstSink)({.Response = {.ID = "a"}});
  (*secondSink)({.Response = {.ID = "b"}});
  (*firstSink)({.Response = {.ID = "c"}});
  EXPECT_EQ(toFirst, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(toSecond, (std::vector<std::string>{"b"}));
}

TEST(NotificationService, ACallbackMayReplaceItselfWhileOthersDeliver) {
  serviceFixture f;
  std::atomic<int> oldCalls{0};
  std::atomic<int> newCalls{0};
  f.service.OnNotificationResponse([&](const NotificationResult&) {
    ++oldCalls;
    // Runs while other threads deliver. handleNotificationResult has let go of its lock by now, or
    // taking the exclusive one here would deadlock.
    f.service.OnNotificationResponse([&](const NotificationResult&) { ++newCalls; });
  });
  std::vector<std::thread> deliverers;
  for (int i = 0; i < 4; ++i) {
    deliverers.emplace_back([&] {
      for (int n = 0; n < 50; ++n) f.service.handleNotificationResult({});
    });
  }
  for (auto& t : deliverers) t.join();
  // Four threads deliver 50 results each, and each result reaches exactly one of the two
  // callbacks.
  EXPECT_EQ(oldCalls + newCalls, 200);
  EXPECT_GE(oldCalls, 1);
  // A thread can run the first callback once at most: by the time that call returns a replacement
  // is in, so the thread's next copy is a new one. Four threads therefore give at most 4.
  EXPECT_LE(oldCalls, 4) << "once replaced, the first callback gets nothing more";
}

TEST(NotificationService, NewMakesTheOneServiceOnceAroundThePlatformNotifier) {
  // Holds only while nothing earlier in this process has called New, since the slot is not reset
  // between tests.
  EXPECT_EQ(getNotificationService(), nullptr);
  std::vector<std::shared_ptr<NotificationService>> made(8);
  std::vector<std::thread> callers;
  // Each thread writes its own element of a vector that is already at full size, so no lock is
  // needed, and the joins come before the reads.
  for (auto& m : made) callers.emplace_back([&m] { m = NotificationService::New(); });
  for (auto& t : callers) t.join();
  ASSERT_NE(made[0], nullptr);
  for (const auto& m : made) EXPECT_EQ(m, made[0]);
  EXPECT_EQ(getNotificationService(), made[0]);
  EXPECT_EQ(made[0]->ServiceName(), "fenro/services/notifications");
#ifndef _WIN32
  Result<> started = made[0]->ServiceStartup(conc::Background(), {});
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(errs::Is(started.error(), application::ErrNotSupported()));
  EXPECT_EQ(started.error().Text(), "notifications: not supported on this platform");
#endif
}

}  // namespace
}  // namespace fenro::services::notifications
