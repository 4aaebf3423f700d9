/*
 * Checks the command queue and the loop that empties it: the queue's limit and order, waiting
 * senders, shut-down, the timers and the exit stage. Tests of the queue alone leave the loop
 * stopped, so that nothing takes commands out and filling it to kCommandCapacity is exact; the
 * others call start, which runs the loop on a thread of its own. Results are read mainly from
 * recorded calls and log lines, with eventually for what another thread has yet to do.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "desktop/internal/desktop/desktop_testing.hpp"
#include "framework/internal/testsupport/eventually.hpp"

namespace koravel::desktop {
namespace {

using fenro::internal::testsupport::eventually;
using testing::clientFixture;
using namespace std::chrono_literals;

class Loop : public ::testing::Test, public clientFixture {
 protected:
  // A failed ASSERT leaves the test early. Stopping here ends the loop before app goes and keeps a
  // running thread_ from being destroyed, which would end the process.
  ~Loop() override { stop(); }

  // The timings go in before the thread starts, because loop reads them on entry.
  void start(loopTimings timings = {}) {
    app.timings = timings;
    thread_ = std::thread([this] { app.loop(); });
  }
  // May run twice, in the test and again in the destructor: joinable skips the second join, and
  // the one for a loop that was never started.
  void stop() {
    app.closeDone();
    if (thread_.joinable()) thread_.join();
  }
  [[nodiscard]] long count(const std::string& call) const {
    const auto made = rooms.calls();
    return std::count(made.begin(), made.end(), call);
  }

  std::thread thread_;
};

TEST_F(Loop, AFullQueueDropsTheNextCommandWithOneWarning) {
  for (std::size_t i = 0; i < kCommandCapacity; ++i) app.enqueue({.action = "tick"});
  EXPECT_EQ(log->count(kQueueFullWarning), 0u);
  app.enqueue({.action = "open-main"});
  EXPECT_EQ(app.commands.Size(), kCommandCapacity);
  EXPECT_EQ(log->count(kQueueFullWarning), 1u);
  // Every queued command is the first 256: the dropped one never runs.
  std::optional<command> last;
  while (auto c = app.commands.TryReceive()) last = std::move(c);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->action, "tick");
}

TEST_F(Loop, AfterDoneEnqueueReturnsAtOnceWithoutALogLine) {
  app.closeDone();
  // An open queue would take kCommandCapacity of these and warn for the last two.
  for (std::size_t i = 0; i < kCommandCapacity + 2; ++i) app.enqueue({.action = "tick"});
  EXPECT_EQ(app.commands.Size(), 0u);
  EXPECT_TRUE(log->records().empty());
}

TEST_F(Loop, PageMessagesOverTheLimitNeverReachTheQueue) {
  const fenro::application::OriginInfo origin{.Origin = "https://koravel.example"};
  // Spaces will do as text, since only the size decides whether a message is queued; the loop,
  // which would read it, is not running.
  app.rawMessage(main, std::string(kMaxMessageBytes, ' '), origin);
  app.rawMessage(main, std::string(kMaxMessageBytes + 1, ' '), origin);
  ASSERT_EQ(app.commands.Size(), 1u);
  const auto queued = app.commands.TryReceive();
  EXPECT_EQ(queued->action, "message");
  EXPECT_EQ(queued->raw.size(), kMaxMessageBytes);
  EXPECT_EQ(queued->window, windowRef(main));
  EXPECT_EQ(queued->origin->Origin, origin.Origin);
}

// A window's lane hands its page messages over one at a time: with the queue full it waits, and
// what it sends arrives after what was queued before, in the page's order.
TEST_F(Loop, PageMessagesWaitForRoomAndArriveInOrder) {
  // "settings" leaves one recorded call per command, so the whole order can be compared below.
  for (std::size_t i = 0; i < kCommandCapacity; ++i) app.enqueue({.action = "settings"});
  const std::vector<std::string> statuses = {"one", "two", "three"};
  std::atomic<bool> returned{false};
  std::thread lane([&] {
    for (const std::string& status : statuses) {
      const command sent = pageMessage(main, packetText("status", "\"status\":\"" + status + "\""));
      app.rawMessage(main, sent.raw, *sent.origin);
    }
    returned = true;
  });
  // The lane waits while nothing takes from the queue.
  EXPECT_FALSE(eventually([&] { return returned.load(); }, 100ms));
  start();
  // The last status is recorded after all that was queued before it, so seeing it means the list
  // is complete.
  ASSERT_TRUE(eventually([&] { return returned.load() && count("updateTray three") == 1; }));
  lane.join();
  std::vector<std::string> expected(kCommandCapacity, "showSettings");
  for (const std::string& status : statuses) expected.push_back("updateTray " + status);
  EXPECT_EQ(rooms.calls(), expected);
  EXPECT_EQ(log->count(kQueueFullWarning), 0u);
}

TEST_F(Loop, APageMessageWaitingAtShutDownIsDroppedWithOneDebugLine) {
  for (std::size_t i = 0; i < kCommandCapacity; ++i) app.enqueue({.action = "tick"});
  std::atomic<bool> returned{false};
  std::thread lane([&] {
    const command sent = pageMessage(main, packetText("ready"));
    app.rawMessage(main, sent.raw, *sent.origin);
    returned = true;
  });
  // Meant to time out: the lane is still held in its send.
  EXPECT_FALSE(eventually([&] { return returned.load(); }, 50ms));
  // Closing the queue wakes the lane's send, which reports failure, and rawMessage then writes the
  // debug line.
  app.closeDone();
  EXPECT_TRUE(eventually([&] { return returned.load(); }));
  lane.join();
  const auto records = log->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "Page message dropped at shut-down");
  EXPECT_EQ(records[0].level, fenro::logging::Level::Debug);
  // Once done is closed, the lane does not wait at all.
  app.rawMessage(main, packetText("ready"), {});
  EXPECT_EQ(log->count("Page message dropped at shut-down"), 2u);
}

TEST_F(Loop, WaitingSenderGivesUpWhenDoneCloses) {
  for (std::size_t i = 0; i < kCommandCapacity; ++i) app.enqueue({.action = "tick"});
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    app.enqueueWaiting({.action = "open-main"});
    returned = true;
  });
  // The sender may be waiting by now or may not have begun: the closed queue wakes it in the first
  // case, and the check of `done` turns it back in the second. Neither way logs, as the debug line
  // belongs to rawMessage.
  app.closeDone();
  EXPECT_TRUE(eventually([&] { return returned.load(); }));
  sender.join();
  EXPECT_TRUE(log->records().empty());
}

TEST_F(Loop, WaitingSenderIsQueuedOnceThereIsRoom) {
  for (std::size_t i = 0; i < kCommandCapacity; ++i) app.enqueue({.action = "settings"});
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    app.enqueueWaiting({.action = "open-chat"});
    returned = true;
  });
  start();
  EXPECT_TRUE(eventually([&] { return returned.load() && count("openChatView") == 1; }));
  sender.join();
  // "open-chat" was queued last, so the "settings" commands have all run by now and none was
  // dropped.
  EXPECT_EQ(count("showSettings"), static_cast<long>(kCommandCapacity));
}

// Order is kept within a sender, not between senders: 4 senders with 50 commands each make 200, in
// whatever mix they arrive.
TEST_F(Loop, RunsCommandsInQueueOrderFromManySenders) {
  start();
  std::vector<std::thread> senders;
  std::atomic<int> seen{0};
  std::vector<std::vector<int>> order(4);
  for (int s = 0; s < 4; ++s) {
    // `s` is copied because the outer loop changes it while the thread runs.
    senders.emplace_back([&, s] {
      for (int i = 0; i < 50; ++i)
        app.enqueueWaiting({.inspect = [&, s, i](desktopApp&) {
          order[s].push_back(i);  // only the loop writes, one command at a time
          ++seen;
        }});
    });
  }
  for (auto& t : senders) t.join();
  ASSERT_TRUE(eventually([&] { return seen.load() == 200; }));
  // With the loop joined, nothing can write to `order` while it is read.
  stop();
  for (const auto& o : order) EXPECT_TRUE(std::ranges::is_sorted(o));
}

TEST_F(Loop, EndsAtDoneAndDiscardsWhatIsStillQueued) {
  std::atomic<bool> release{false};
  std::atomic<bool> blocked{false};
  start();
  // Holds the loop inside one command, so that the ten later ones are sure to be still queued when
  // `done` closes.
  app.enqueue({.inspect = [&](desktopApp&) {
    blocked = true;
    while (!release.load()) std::this_thread::yield();
  }});
  ASSERT_TRUE(eventually([&] { return blocked.load(); }));
  std::atomic<int> later{0};
  for (int i = 0; i < 10; ++i) app.enqueue({.inspect = [&](desktopApp&) { ++later; }});
  app.closeDone();
  // Comes only after closeDone: released earlier, the loop could run some of the ten.
  release = true;
  thread_.join();
  EXPECT_EQ(later.load(), 0);
}

TEST_F(Loop, TimersDriveTheFrequentWorkAndTheTick) {
  start({.tick = 40ms,
         .frequent = 5ms,
         .screenCheck = 20ms,
         .activityLog = 60ms,
         .readyTimeout = 90s});
  // Due at once, as the next frequent tick is later than this time. It is set through a command
  // because the loop's thread reads the field.
  app.enqueue({.inspect = [](desktopApp& a) { a.geometrySaveAt = fenro::conc::Clock::now(); }});
  EXPECT_TRUE(eventually([&] { return count("saveSizes") == 1; }));
  // One slow tick updates the badges once, so two calls show that the timer repeats.
  EXPECT_TRUE(eventually([&] { return count("updateBadges") >= 2; }));
  EXPECT_TRUE(eventually([&] { return log->count("Background loop active") >= 1; }));
  const auto records = log->records();
  const auto activity = std::ranges::find(records, std::string("Background loop active"),
                                          &fenro::logging::Record::message);
  ASSERT_NE(activity, records.end());
  std::vector<std::string> keys;
  for (const auto& a : activity->attrs) keys.push_back(a.key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"mainHidden", "chatOpen", "sessionSavePending", "tasks"}));
  // Index 3 is "tasks" by the key order checked above, and logActivity raises a count of 0 to 1.
  EXPECT_GE(activity->attrs[3].value.AsInt64(), 1);
}

TEST_F(Loop, WhileQuittingOnlyTheTickGoesOn) {
  start({.tick = 30ms, .frequent = 2ms, .screenCheck = 2ms, .activityLog = 1h});
  std::atomic<bool> quitSet{false};
  // One command sets both fields and clears the record, so no timer work falls in between and the
  // calls counted below were made while quitting.
  app.enqueue({.inspect = [&](desktopApp& a) {
    a.quitting = true;
    a.geometrySaveAt = fenro::conc::Clock::now();
    rooms.clear();
    quitSet = true;
  }});
  ASSERT_TRUE(eventually([&] { return quitSet.load(); }));
  // Three ticks give the frequent timer dozens of chances to save or check the screens.
  ASSERT_TRUE(eventually([&] { return count("updateBadges") >= 3; }));
  // Stopped before the counts are compared, as a tick under way may have updated the badges but
  // not yet checked the screens.
  stop();
  EXPECT_EQ(count("saveSizes"), 0);
  // tick makes each of these calls once; a screen check from onFrequent would make the counts
  // differ.
  EXPECT_EQ(count("refreshScreens"), count("updateBadges"));
}

}  // namespace
}  // namespace koravel::desktop
