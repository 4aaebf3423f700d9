/*
 * Drives a sessionKeeper by hand against a framework double whose saves stay open until the test
 * answers them. Timers, answers and watched responses put commands on app.commands, and no loop
 * runs: the test takes a command with runNext and checks the state left behind. The tests follow a
 * save from request through delay, answer or time-out to a possible repeat, then the exit, in
 * which the shutdown page's packet starts a last save and the framework's quit follows it. Timings
 * are 1 ms where a timer has to fire and 24 hours where it must stay silent.
 */
#include "desktop/internal/desktop/session.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/internal/desktop/bridge.hpp"
#include "desktop/internal/desktop/desktop_testing.hpp"
#include "framework/internal/base64/base64.hpp"
#include "framework/internal/testsupport/eventually.hpp"

namespace koravel::desktop {
namespace {

using fenro::internal::testsupport::eventually;
using testing::clientFixture;
using testing::kNonce;
using testing::kServer;
using calls = std::vector<std::string>;
using namespace std::chrono_literals;

// The framework as login keeping sees it: the saves asked for wait until the test answers them.
class recordingFramework final : public sessionFramework {
 public:
  // One keepSession call. Holding on to `done` lets a test answer late, with an error, or not at
  // all.
  struct save {
    windowRef window;
    std::string origin;
    std::function<void(std::optional<fenro::Error>)> done;
  };
  struct watch {
    windowRef window;
    std::string origin;
    std::function<void()> changed;
  };

  // Returns without calling `done`, so the save counts as in flight until answer() runs it.
  void keepSession(const windowRef& window, const std::string& origin,
                   std::function<void(std::optional<fenro::Error>)> done) override {
    std::lock_guard guard(mu_);
    saves_.push_back({window, origin, std::move(done)});
  }
  // With a refusal set, the error goes back and no watch is recorded; otherwise `changed` is kept
  // for the test to call as a page's response would.
  fenro::Result<> watchSession(const windowRef& window, const std::string& origin,
                               std::function<void()> changed) override {
    std::lock_guard guard(mu_);
    if (refusal) return std::unexpected(*refusal);
    watches_.push_back({window, origin, std::move(changed)});
    return {};
  }
  // The server is noted before the refusal is looked at, so a refused call shows in
  // linkTabServers() too.
  fenro::Result<> enableLinkTabs(const windowRef&, const std::string& server) override {
    std::lock_guard guard(mu_);
    linkTabServers_.push_back(server);
    if (refusal) return std::unexpected(*refusal);
    return {};
  }
  void quit() override { ++quits; }

  [[nodiscard]] std::vector<std::string> linkTabServers() const {
    std::lock_guard guard(mu_);
    return linkTabServers_;
  }

  // Hands out a copy made under the lock, so the caller can go through it without holding the
  // mutex.
  [[nodiscard]] std::vector<save> saves() const {
    std::lock_guard guard(mu_);
    return saves_;
  }
  [[nodiscard]] std::vector<watch> watches() const {
    std::lock_guard guard(mu_);
    return watches_;
  }
  // Answers the save asked for `index`-th.
  void answer(std::size_t index, std::optional<fenro::Error> err = std::nullopt) const {
    // The callback runs on a copy with the mutex already released, so a `done` that led straight
    // to another keepSession would not deadlock. An index with no save throws from at().
    saves().at(index).done(std::move(err));
  }

  // While set, watchSession and enableLinkTabs return this error. keepSession ignores it, since a
  // save fails through its `done`.
  std::optional<fenro::Error> refusal;
  std::atomic<int> quits{0};

 private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex mu_;
  std::vector<save> saves_;
  std::vector<watch> watches_;
  std::vector<std::string> linkTabServers_;
};

// The client fixture with a real sessionKeeper as its login part. The member order matters: the
// keeper is built from the framework and the timings, so both must be declared before it.
class Session : public ::testing::Test, public clientFixture {
 protected:
  Session() { app.login = &keeper; }
  // Runs in the destructor's body, while the keeper and the framework still exist; the client
  // itself lives in the base class and is destroyed after them.
  ~Session() override { app.closeDone(); }

  // Runs the next command a timer or a callback queued, once one arrives.
  void runNext() {
    // A failed ASSERT leaves this helper alone, not the test that called it. On success the queue
    // holds a command and the dereference below is valid, as the test's own thread is the one that
    // takes commands.
    ASSERT_TRUE(eventually([&] { return app.commands.Size() > 0; })) << "nothing was queued";
    app.run(*app.commands.TryReceive());
  }
  // Runs what is queued now.
  void runQueued() {
    while (auto cmd = app.commands.TryReceive()) app.run(*cmd);
  }
  [[nodiscard]] std::size_t saveCount() const { return framework.saves().size(); }

  recordingFramework framework;
  // The save delay runs out almost at once, while the time-out and the deadline cannot fire within
  // a test and queue a command it does not expect.
  sessionTimings timings{.saveDelay = 1ms, .saveTimeout = 24h, .shutdownDeadline = 24h};
  sessionKeeper keeper{framework, timings};
};

// Ten requests share one timer, which queues one command, which starts one save.
TEST_F(Session, ManyRequestsWithinTheDelayMakeOneSave) {
  for (int i = 0; i < 10; ++i) send(main, "session-cookie-changed");
  // Until the loop takes the timer's command, every further request finds it pending.
  runNext();
  ASSERT_EQ(saveCount(), 1u);
  EXPECT_EQ(framework.saves()[0].window, windowRef(main));
  EXPECT_EQ(framework.saves()[0].origin, kServer);
  EXPECT_EQ(app.commands.Size(), 0u);
  // The timer is forgotten once its command has run, but the save stays pending because nothing
  // has answered it.
  EXPECT_FALSE(app.cookieTimer);
  EXPECT_TRUE(app.cookiePending);
}

// Calling preserveSession directly skips the delay. The first call starts a save, and the three
// that follow merely set cookieAgain.
TEST_F(Session, RequestsWhileASaveIsInFlightRunItOnceMoreAfterIt) {
  keeper.preserveSession(app);
  for (int i = 0; i < 3; ++i) keeper.preserveSession(app);
  EXPECT_EQ(saveCount(), 1u);
  EXPECT_TRUE(app.cookieAgain);
  // The answer reaches the client as a queued command, so the repeat is there once runNext has run
  // it.
  framework.answer(0);
  runNext();
  EXPECT_EQ(saveCount(), 2u) << "one repeat, however many asked";
  EXPECT_FALSE(app.cookieAgain);
  framework.answer(1);
  runNext();
  EXPECT_EQ(saveCount(), 2u);
  EXPECT_FALSE(app.cookiePending);
  // The number goes up with each save started: 1 for the first, 2 for the repeat.
  EXPECT_EQ(app.cookieRequest, 2u);
  EXPECT_TRUE(log->records().empty());
}

TEST_F(Session, AFailedSaveIsLoggedWithItsError) {
  keeper.preserveSession(app);
  framework.answer(0, fenro::Error("webview is not ready"));
  runNext();
  ASSERT_EQ(log->count("Session persistence failed"), 1u);
  const auto record = log->records().front();
  EXPECT_EQ(record.level, fenro::logging::Level::Warn);
  ASSERT_EQ(record.attrs.size(), 1u);
  EXPECT_EQ(record.attrs[0].key, "error");
  // A failure ends the save as a success does; otherwise later requests would wait behind it for
  // ever.
  EXPECT_FALSE(app.cookiePending);
}

TEST_F(Session, ASaveWithoutAnswerTimesOutAndItsLateAnswerChangesNothing) {
  // A second keeper whose time-out does fire. app.login has to point to it, so that commands run
  // through app.run reach it and not the fixture's keeper.
  sessionKeeper quick(framework, {.saveDelay = 1ms, .saveTimeout = 1ms});
  app.login = &quick;
  quick.preserveSession(app);
  quick.preserveSession(app);  // wanted again after it
  // The first save's answer comes once its time-out has fired, so it queues behind that; the
  // repeat's own 1 ms time-out can only queue behind the answer.
  ASSERT_TRUE(eventually([&] { return app.commands.Size() > 0; }));
  framework.answer(0, fenro::Error("late"));
  // Takes the time-out, which stands ahead of the late answer in the queue. Running it logs the
  // time-out and starts the repeat that the second request asked for.
  app.run(*app.commands.TryReceive());
  EXPECT_EQ(log->count("Session save callback timed out"), 1u);
  // The repeat starts at once; the first save's generation is behind it.
  ASSERT_EQ(saveCount(), 2u);
  EXPECT_TRUE(app.cookiePending);
  // Request 2 is now in flight, while the queued answer belongs to request 1. The mismatch is what
  // makes the client drop it, without logging its error or clearing cookiePending.
  const std::uint64_t current = app.cookieRequest;
  runNext();
  EXPECT_TRUE(app.cookiePending) << "a late answer does not end the save in flight";
  EXPECT_EQ(app.cookieRequest, current);
  EXPECT_EQ(log->count("Session persistence failed"), 0u);
  // The repeat times out too: without a repeat wanted, nothing follows.
  runNext();
  EXPECT_EQ(log->count("Session save callback timed out"), 2u);
  EXPECT_FALSE(app.cookiePending);
  EXPECT_EQ(saveCount(), 2u);
}

// The scheduled save still queues its timer's command, and the missing window is noticed when that
// runs. The direct call gives up at once and must not leave cookiePending set, or later saves
// would be held back.
TEST_F(Session, NoMainWindowNoSave) {
  app.main.reset();
  keeper.preserveSession(app);
  keeper.scheduleSessionSave(app);
  runNext();
  EXPECT_EQ(saveCount(), 0u);
  EXPECT_FALSE(app.cookiePending);
}

TEST_F(Session, QuitHidesTheWindowsAndLoadsTheShutdownPage) {
  // A save is scheduled first to show that the exit cancels it; the final save has to come from
  // the shutdown page's answer instead.
  keeper.scheduleSessionSave(app);
  ASSERT_TRUE(app.cookieTimer);
  app.run({.action = "quit", .raw = "tray menu"});
  EXPECT_TRUE(app.quitting);
  EXPECT_FALSE(app.cookieTimer) << "the pending save is stopped and forgotten";
  EXPECT_EQ(rooms.calls(), (calls{"saveSizes", "closeChatWindow"}));
  // The window is hidden before it loads the shutdown page, so the user does not see that page.
  EXPECT_EQ(main->calls(), (calls{"Hide", "SetURL " + shutdownURL(kNonce)}));
  EXPECT_EQ(setup->calls(), calls{"Hide"});
  ASSERT_EQ(log->count("Exit requested"), 1u);
  EXPECT_EQ(log->records().front().attrs.at(0).key, "reason");
  // The quit still waits for the page's "exit-ready" or for the deadline.
  EXPECT_EQ(framework.quits, 0);
  // Nothing more while quitting: no second exit, no scheduled save.
  app.run({.action = "quit", .raw = "application menu"});
  keeper.scheduleSessionSave(app);
  EXPECT_FALSE(app.cookieTimer);
  EXPECT_EQ(log->count("Exit requested"), 1u);
  // Both calls are the Hide and the SetURL of the first exit; the second request added none.
  EXPECT_EQ(main->calls().size(), 2u);
}

// With no main window there is no page to answer, so the framework's quit is called directly,
// without a save and without hiding the settings window.
TEST_F(Session, QuitWithoutAMainWindowEndsAtOnce) {
  app.main.reset();
  keeper.quit(app, "tray menu");
  EXPECT_EQ(framework.quits, 1);
  EXPECT_EQ(setup->calls(), calls{});
}

TEST_F(Session, TheShutdownPagesAnswerSavesAndThenQuitsOnce) {
  keeper.quit(app, "tray menu");
  command ready = pageMessage(main, packetText("exit-ready"));
  // The packet has to be accepted from the data: page the main window shows during the exit, not
  // just from the configured server's origin.
  ready.origin->Origin = "data:text/html;base64,";
  app.run(ready);
  app.run(ready);
  ASSERT_EQ(saveCount(), 1u) << "the first exit-ready alone saves";
  EXPECT_EQ(framework.quits, 0) << "the quit waits for the save";
  framework.answer(0);
  runNext();
  EXPECT_EQ(framework.quits, 1);
  EXPECT_EQ(log->count("Session-save shutdown deadline reached"), 0u);
}

// The reverse race: the deadline has already queued its command when the save's answer ends the
// program.
TEST_F(Session, ADeadlineThatFiresAfterTheQuitChangesNothing) {
  sessionKeeper keeping(framework, {.saveDelay = 1ms, .saveTimeout = 24h, .shutdownDeadline = 1ms});
  app.login = &keeping;
  keeping.quit(app, "tray menu");
  ASSERT_TRUE(eventually([&] { return app.commands.Size() == 1; }));
  // Taken off the queue but held back, so that it can run after the quit as a late command would.
  const auto deadline = app.commands.TryReceive();
  app.run(pageMessage(main, packetText("exit-ready")));
  framework.answer(0);
  runNext();
  ASSERT_EQ(framework.quits, 1);
  // The quit has been asked for already, so the late deadline neither asks again nor logs.
  app.run(*deadline);
  EXPECT_EQ(framework.quits, 1);
  EXPECT_EQ(log->count("Session-save shutdown deadline reached"), 0u);
}

// No "exit-ready" is ever sent, so the one command that arrives is the deadline's. It quits
// without trying a save.
TEST_F(Session, APageThatNeverAnswersStillEndsItByTheDeadline) {
  sessionKeeper keeping(framework, {.shutdownDeadline = 20ms});
  app.login = &keeping;
  keeping.quit(app, "main window closed; close-to-tray disabled");
  runNext();
  EXPECT_EQ(log->count("Session-save shutdown deadline reached"), 1u);
  EXPECT_EQ(framework.quits, 1);
  EXPECT_EQ(saveCount(), 0u);
}

// The save's time-out is 24 hours here, so the quit can only come from the failed answer: an error
// ends the wait just as a success does.
TEST_F(Session, ASaveThatFailsWhileQuittingStillQuits) {
  keeper.quit(app, "tray menu");
  app.run(pageMessage(main, packetText("exit-ready")));
  framework.answer(0, fenro::Error("no cookie list returned"));
  runNext();
  EXPECT_EQ(log->count("Session persistence failed"), 1u);
  EXPECT_EQ(framework.quits, 1);
}

// The end of the Windows session does not pass through the exit: it saves, and the framework's
// quit follows once `saved` has run.
TEST_F(Session, TheSessionsEndSavesTheSizesAndTheLoginWithoutStartingTheExit) {
  // `mainWindow` decides whether there is a window to save from, `answer` is what the framework
  // reports, and `failures` is how many warnings the row adds.
  struct {
    std::string_view name;
    bool mainWindow;
    std::optional<fenro::Error> answer;
    std::size_t failures;
  } const cases[] = {
      {"a kept login", true, std::nullopt, 0},
      {"a save that fails", true, fenro::Error("webview is not ready"), 1},
      {"no main window", false, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each row keeps the row's save at index 0 and its quit count at zero.
    recordingFramework fresh;
    sessionKeeper keeping(fresh, timings);
    app.login = &keeping;
    app.main = c.mainWindow ? windowRef(main) : nullptr;
    clearCalls();
    // The log is shared by the rows, so failures are counted as a difference: the second row goes
    // from 0 to 1, the third stays at 1.
    const std::size_t failedBefore = log->count("Session persistence failed");
    std::atomic<int> saved{0};
    app.login->saveBeforeSessionEnd(app, [&] { ++saved; });
    EXPECT_EQ(rooms.calls(), calls{"saveSizes"});
    if (c.mainWindow) {
      ASSERT_EQ(fresh.saves().size(), 1u);
      EXPECT_EQ(fresh.saves()[0].window, windowRef(main));
      EXPECT_EQ(fresh.saves()[0].origin, kServer);
      EXPECT_EQ(saved.load(), 0) << "before the cookie is kept";
      // WebView2 answers on the main thread, which the loop may be waiting for.
      std::thread([&] { fresh.answer(0, c.answer); }).join();
    } else {
      EXPECT_TRUE(fresh.saves().empty());
    }
    // No command has been run since the answer, so `saved` was called on the answering thread
    // itself. Through the queue it would never run while the loop is blocked waiting for it.
    EXPECT_EQ(saved.load(), 1);
    EXPECT_EQ(log->count("Session persistence failed") - failedBefore, c.failures);
    // `&c - cases` is the row's index, so the shared log must hold 1, 2 and then 3 of these
    // records.
    EXPECT_EQ(log->count("Windows session ending"), static_cast<std::size_t>(&c - cases) + 1);
    // The program goes on as it was, should the end be called off.
    EXPECT_FALSE(app.quitting);
    EXPECT_EQ(fresh.quits, 0);
    EXPECT_EQ(main->calls(), calls{});
    EXPECT_EQ(app.commands.Size(), 0u);
  }
}

TEST_F(Session, ResponsesOfAWatchedWindowScheduleASaveWhileItIsStillTheClients) {
  keeper.watchSessionResponses(app, main);
  ASSERT_EQ(framework.watches().size(), 1u);
  EXPECT_EQ(framework.watches()[0].origin, kServer);
  const auto changed = framework.watches()[0].changed;

  // A response takes two commands to become a save: the watcher's command starts the delay timer,
  // and the timer's command starts the save.
  changed();
  runNext();
  EXPECT_TRUE(app.cookieTimer);
  runNext();
  EXPECT_EQ(saveCount(), 1u);

  // Another server configured since, or a window the client let go of: nothing.
  framework.answer(0);
  runNext();
  // The response still queues a command. The server and the window are compared when that command
  // runs, so a change made after the watch was installed counts.
  app.cfg.Server = "https://other.example";
  changed();
  runNext();
  EXPECT_FALSE(app.cookieTimer);
  // The server is put back so that the window is the one thing that differs in the second half.
  app.cfg.Server = std::string(kServer);
  // It has the same name but is another object, so the watcher must go by the window's identity.
  app.main = std::make_shared<testing::recordingWindow>("main");
  changed();
  runNext();
  EXPECT_FALSE(app.cookieTimer);
}

TEST_F(Session, ABurstOfResponsesQueuesOneCommandAtATime) {
  // The save the watcher's command schedules must not fire during the test: the queue then holds
  // the watcher's commands alone.
  sessionKeeper slow(framework, {.saveDelay = 24h});
  slow.watchSessionResponses(app, chat);
  const auto changed = framework.watches().at(0).changed;
  std::vector<std::thread> pages;
  for (int t = 0; t < 4; ++t) {
    // Four threads with 500 responses each make 2000 calls, which must leave a single command in
    // the queue.
    pages.emplace_back([&] {
      for (int i = 0; i < 500; ++i) changed();
    });
  }
  for (auto& page : pages) page.join();
  EXPECT_EQ(app.commands.Size(), 1u) << "the queue is not flooded";
  EXPECT_EQ(log->count(kQueueFullWarning), 0u);
  runQueued();
  // Running the command ends the pending state; if it did not, responses after the first burst
  // would never lead to a save.
  changed();
  EXPECT_EQ(app.commands.Size(), 1u) << "once run, the next response queues again";
}

// The refusal ends up in the log as a warning with its error, since watchSessionResponses gives
// its caller nothing to check.
TEST_F(Session, AWatcherThatCannotBeInstalledIsLogged) {
  framework.refusal = fenro::Error("session watcher origin changed");
  keeper.watchSessionResponses(app, main);
  ASSERT_EQ(log->count("Native session response observer unavailable"), 1u);
  EXPECT_EQ(log->records().front().attrs.at(0).key, "error");
}

// Unlike the response watcher, this one hands the framework's error back and leaves it to the
// caller to deal with.
TEST_F(Session, TheLinkMenuIsForTheConfiguredServersLinksAndItsRefusalIsTheCallers) {
  ASSERT_TRUE(keeper.enableLinkTabs(app, main));
  framework.refusal = fenro::Error("webview is not ready");
  const fenro::Result<> refused = keeper.enableLinkTabs(app, main);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "webview is not ready");
  // Both calls appear because the recorder notes the server before it refuses.
  EXPECT_EQ(framework.linkTabServers(), (std::vector<std::string>{app.cfg.Server, app.cfg.Server}));
  // Without this check, two empty strings would satisfy the comparison above.
  EXPECT_FALSE(app.cfg.Server.empty());
}

TEST(ShutdownURL, IsAPageThatPostsTheExitReadyPacket) {
  const std::string url = shutdownURL(kNonce);
  constexpr std::string_view prefix = "data:text/html;base64,";
  ASSERT_TRUE(url.starts_with(prefix));
  // Decoding the body lets the script be compared as text. The script posts through chrome.webview
  // if it exists, then through the webkit handler, and last through _fenro.
  auto html = fenro::internal::base64::Decode(url.substr(prefix.size()));
  ASSERT_TRUE(html);
  packet p{.Version = 1, .Nonce = std::string(kNonce), .Type = "exit-ready"};
  EXPECT_EQ(std::string(html->begin(), html->end()),
            "<!doctype html><meta charset=utf-8><script>(()=>{const message=" +
                jsonLiteral(encodePacket(p)) +
                ";if(window.chrome?.webview)window.chrome.webview.postMessage(message);else "
                "if(window.webkit?.messageHandlers?.external)window.webkit.messageHandlers."
                "external.postMessage(message);else window._fenro?.invoke(message)})()</script>");
  // The page posts what encodePacket wrote, so decodePacket must read the type back or the exit
  // would wait for its deadline.
  auto decoded = decodePacket(encodePacket(p));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->Type, "exit-ready");
}

}  // namespace
}  // namespace koravel::desktop
