/*
 * Drives a real manager and its sessions in process, without a host or HTTP, through admission,
 * budgets, backpressure, polls, reaping and window drops. A fixture builds the manager with chosen
 * limits and registers handlers; tests then open connections, deliver messages as the page would
 * and take frames out with polls that do not wait. Handlers run concurrently with the test, so
 * results that depend on them are awaited with `eventually`. Calls expected to block run on their
 * own threads and publish their result through a cell: an empty cell after 20ms shows the call
 * waiting, and 20s bounds its release. Several tests end by checking that every budget is back at
 * zero.
 */
#include "framework/pkg/application/streams/stream_manager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "framework/pkg/application/streams/stream_errors.hpp"
#include "framework/pkg/application/streams/stream_session.hpp"
#include "framework/pkg/application/streams/stream_testing.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::application {
namespace {

using namespace std::chrono_literals;
using streamtesting::eventually;
using streamtesting::shown;

// A manager with handlers that hold their connection open until it closes ("hold"), echo what
// they receive ("echo") or panic ("panic").
struct managerFixture {
  // The limits are fixed when the manager is made, so a test must set them before it builds the
  // fixture.
  explicit managerFixture(streamLimits limits = {}) : mgr(streamManager::make(nullptr, limits)) {
    mgr->HandleStream("hold", [](const std::shared_ptr<StreamConn>& conn) {
      (void)conn->Context().Done().Receive();
    });
    // Ends when Receive fails, which is how a closed connection shows, or when Send does. Send
    // waits for room, and the dropped-window test relies on that to catch this handler in the
    // middle of an echo.
    mgr->HandleStream("echo", [](const std::shared_ptr<StreamConn>& conn) {
      while (Result<std::string> message = conn->Receive()) {
        if (!conn->Send(std::move(*message))) return;
      }
    });
  }
  // Closing releases the handlers still blocked in "hold" and stops the reaper. Some tests have
  // closed the manager already, so close() must bear a second call.
  ~managerFixture() { mgr->close(); }

  std::shared_ptr<streamSession> session(const std::string& id, std::uint64_t window = 1,
                                         std::uint64_t generation = 1) {
    // Passing false for mayReplace means setting up a session never retires another. An id already
    // in use gives the same session again, and a refused admission gives null.
    return mgr->sessionWithAdmission(id, window, generation, false).session;
  }
  // Opens connection `id` to `name` and gives it.
  static std::shared_ptr<StreamConn> opened(streamSession& s, std::uint32_t id,
                                            const std::string& name = "hold") {
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value; callers get null when the open failed.
    EXPECT_TRUE(s.open(id, name)) << name;
    return s.conn(id);
  }
  static std::vector<outFrame> drain(streamSession& s) {
    // A zero wait returns at once, and a limit of 1 GiB is far above what the tests queue, so one
    // call empties the session.
    return s.awaitFrames(conc::Background(), 0s, 1u << 30).frames;
  }
  [[nodiscard]] bool allGivenBack() const {
    // Compares with a value-initialised usage, so a single counter left above zero fails it.
    return mgr->budgets().inUse() == streamBudgets::usage{};
  }

  std::shared_ptr<streamManager> mgr;
};

TEST(StreamAdmission, AWindowsSessionsAreBoundedUntilANewerPageLoadRetiresTheOlderOnes) {
  managerFixture f;
  std::vector<std::shared_ptr<streamSession>> first;
  // Sixteen is the default sessionsPerWindow, so window 7 is exactly full at generation 5.
  for (int i = 0; i < 16; ++i) first.push_back(f.session("s" + std::to_string(i), 7, 5));
  ASSERT_TRUE(first.back());

  const struct {
    const char* what;
    std::uint64_t generation;
    bool mayReplace;
    bool forCapacity;
  } refused[] = {
      {"a 17th of the same generation", 5, true, true},
      {"a 17th of an older generation", 4, true, true},
      {"an open of a newer generation, which retires nothing", 6, false, true},
  };
  for (const auto& c : refused) {
    // The first two rows may replace, but no session is older than generation 5 or 4, so the bound
    // holds. The third is newer than all sixteen, yet without mayReplace they do not count as
    // older.
    streamManager::admitted got = f.mgr->sessionWithAdmission("new", 7, c.generation, c.mayReplace);
    EXPECT_EQ(got.session, nullptr) << c.what;
    EXPECT_EQ(got.forCapacity, c.forCapacity) << c.what;
  }
  // Another window has room of its own.
  EXPECT_TRUE(f.session("elsewhere", 8, 1));

  // A poll of a newer page load is admitted and closes the older ones.
  auto newer = f.mgr->sessionWithAdmission("new", 7, 6, true).session;
  ASSERT_TRUE(newer);
  for (const auto& old : first) {
    // A poll that reports the session as not alive shows that it was closed, not merely taken out
    // of the map.
    EXPECT_FALSE(old->awaitFrames(conc::Background(), 0s, 1).alive);
    EXPECT_EQ(f.mgr->existingSession(old->id()), nullptr);
  }
  // The sixteen are gone; what remains is "new" in window 7 and "elsewhere" in window 8.
  EXPECT_EQ(f.mgr->sessionCount(), 2u);
  // The retired generations of the window never come back under a new id.
  for (std::uint64_t generation : {1, 5}) {
    // Admitting generation 6 raised the window's mark to 5. Generation 1 never had a session and
    // is refused just like 5, and as stale rather than for capacity, although the window now has
    // room.
    streamManager::admitted stale = f.mgr->sessionWithAdmission("again", 7, generation, true);
    EXPECT_EQ(stale.session, nullptr) << generation;
    EXPECT_FALSE(stale.forCapacity) << generation;
  }
  // An id in use is the same session, for any request of its window and generation.
  EXPECT_EQ(f.mgr->sessionWithAdmission("new", 7, 6, false).session, newer);
}

TEST(StreamAdmission, TheProcessWideSessionBoundAdmitsOnlyAReplacingPoll) {
  streamLimits limits;
  limits.sessionsTotal = 3;
  managerFixture f(limits);
  ASSERT_TRUE(f.session("a", 1, 1));
  ASSERT_TRUE(f.session("b", 2, 1));
  // Window 0 stands for no window: the session counts towards the total but towards no window's
  // bound.
  ASSERT_TRUE(f.session("c", 0, 1));
  // mayReplace alone does not help, since window 4 has no older session to give up its place.
  EXPECT_TRUE(f.mgr->sessionWithAdmission("d", 4, 1, true).forCapacity);
  // Generation 9 is newer than that of "c", but sessions of window 0 are not searched for older
  // ones, so "c" keeps its place.
  EXPECT_TRUE(f.mgr->sessionWithAdmission("d", 0, 9, true).forCapacity)
      << "sessions without a window retire nothing";
  // "a2" is newer than "a" in window 1, so it gets in at the full bound of 3 and "a" leaves in the
  // same step, which keeps the count at 3.
  ASSERT_TRUE(f.mgr->sessionWithAdmission("a2", 1, 2, true).session);
  EXPECT_EQ(f.mgr->existingSession("a"), nullptr);
  EXPECT_EQ(f.mgr->sessionCount(), 3u);
}

TEST(StreamSessions, AnOpenWithoutAHandlerQueuesOneErrorFrameAndMakesNoConnection) {
  managerFixture f;
  auto s = f.session("s");
  // The open itself succeeds: the page learns of the missing handler from the error frame, not
  // from a failed call.
  ASSERT_TRUE(s->open(4, "nobody"));
  EXPECT_EQ(s->conn(4), nullptr);
  EXPECT_EQ(
      f.drain(*s),
      (std::vector<outFrame>{{4, frameKind::error, "no handler registered for stream nobody"}}));
  ASSERT_TRUE(f.opened(*s, 5));
  // "echo" has a handler, so only the id in use can be the reason for the refusal. The drain below
  // finds a single open frame, so the refused open queued nothing.
  Result<> again = s->open(5, "echo");
  ASSERT_FALSE(again);
  EXPECT_TRUE(errs::Is(again.error(), ErrStreamDuplicateConn()));
  EXPECT_EQ(again.error().Text(), "fenro: duplicate stream connection id");
  EXPECT_EQ(f.drain(*s), (std::vector<outFrame>{{5, frameKind::open, ""}}));
  EXPECT_TRUE(s->conn(5)) << "the refused open left the first connection alone";
}

TEST(StreamSessions, AnEchoedConversationKeepsItsOrderAndEndsWithACloseFrame) {
  managerFixture f;
  auto s = f.session("s");
  auto conn = f.opened(*s, 1, "echo");
  ASSERT_TRUE(conn);
  // The empty message is there on purpose: it must come back as a data frame of its own and not be
  // dropped or taken for the end.
  for (const char* message : {"one", "", "three"}) {
    // With false, a full queue refuses the message at once; with true the call waits for room.
    ASSERT_TRUE(conn->deliverWithBackpressure(message, false));
  }
  std::vector<outFrame> seen;
  ASSERT_TRUE(eventually([&] {
    // Each drain takes away what it returns and the echoes arrive over time, so frames are
    // collected across polls until there are four: the open and three echoes.
    for (outFrame& frame : f.drain(*s)) seen.push_back(std::move(frame));
    return seen.size() == 4;
  }));
  EXPECT_EQ(seen, (std::vector<outFrame>{{1, frameKind::open, ""},
                                         {1, frameKind::data, "one"},
                                         {1, frameKind::data, ""},
                                         {1, frameKind::data, "three"}}));
  conn->Close();
  // Closing queues the frame before it returns, so one drain with no wait is enough.
  EXPECT_EQ(f.drain(*s), (std::vector<outFrame>{{1, frameKind::close, ""}}));
  EXPECT_EQ(s->conn(1), nullptr);
  Result<> late = conn->TrySend("late");
  ASSERT_FALSE(late);
  EXPECT_TRUE(errs::Is(late.error(), ErrStreamClosed()));
  // The handler may still be returning after Close, so the last of its budget can come back a
  // little later.
  EXPECT_TRUE(eventually([&] { return f.allGivenBack(); }));
}

TEST(StreamSessions, APanickingHandlerIsReportedAndItsConnectionCloses) {
  std::atomic<int> panics{0};
  // The reporter is set for the whole process and refers to the local counter, so it is reset at
  // the end of the test, before the counter goes out of scope.
  panics::SetReporter({.panicHandler = [&](const panics::PanicDetails&) { ++panics; }});
  managerFixture f;
  f.mgr->HandleStream("panic", [](const std::shared_ptr<StreamConn>&) { panics::Panic("boom"); });
  auto s = f.session("s");
  ASSERT_TRUE(s->open(1, "panic"));
  std::vector<outFrame> seen;
  ASSERT_TRUE(eventually([&] {
    for (outFrame& frame : f.drain(*s)) seen.push_back(std::move(frame));
    return seen.size() == 2;
  }));
  EXPECT_EQ(seen, (std::vector<outFrame>{{1, frameKind::open, ""}, {1, frameKind::close, ""}}));
  // Read without waiting once the close frame has been seen, so the panic must be reported before
  // the connection closes.
  EXPECT_EQ(panics.load(), 1);
  panics::SetReporter({});
}

// Each budget: filled to its limit by `fill`, the next step `refused` is refused with `error`.
struct budgetCase {
  const char* what;
  std::function<void(streamLimits&)> limit;
  std::function<void(managerFixture&)> fill;
  std::function<Result<>(managerFixture&)> refused;
  const Error& error;
};

Result<> times(int n, const std::function<Result<>(int)>& step) {
  for (int i = 0; i < n; ++i) {
    // Stops at the first failure and gives it back, so a fill that meets the limit too early fails
    // the case there instead of passing as filled.
    if (Result<> done = step(i); !done) return done;
  }
  return {};
}

TEST(StreamBudgets, EachBudgetRefusesTheStepPastItWithItsError) {
  // Finds or makes the session and its connection, so steps can name them freely. "b" lives in
  // window 2 and the others in window 1, and the "hold" handler never receives, so delivered
  // messages pile up.
  auto conn = [](managerFixture& f, const std::string& session, std::uint32_t id = 1) {
    auto s = f.mgr->existingSession(session);
    if (!s) s = f.session(session, session == "b" ? 2 : 1);
    return s->conn(id) ? s->conn(id) : managerFixture::opened(*s, id);
  };
  auto send = [&](managerFixture& f, const std::string& session, std::size_t bytes) {
    // TrySend fails at a full budget where Send would wait and hang the test.
    return conn(f, session)->TrySend(std::string(bytes, 'x'));
  };
  auto deliver = [&](managerFixture& f, const std::string& session, std::size_t bytes) {
    return conn(f, session)->deliverWithBackpressure(std::string(bytes, 'x'), false);
  };
  auto enqueue = [](managerFixture& f, const std::string& session, frameKind kind) {
    auto s = f.mgr->existingSession(session);
    if (!s) s = f.session(session, session == "b" ? 2 : 1);
    // Queues a frame without a connection, under the arbitrary id 9, so control and close budgets
    // can be filled while the connection budget stays untouched.
    return s->enqueue(nullptr, 9, kind, {}, false);
  };
  const Error& full = ErrStreamSendBufferFull();
  // Where the limit function is empty the defaults apply, hence the fills of 256. The cases of a
  // first item larger than the budget put 15 bytes into one of 10: an empty queue takes them, and
  // then even 1 more byte is refused.
  const budgetCase cases[] = {
      {"one message", [](streamLimits& l) { l.maxMessage = 10; },
       [&](managerFixture& f) { conn(f, "a"); },
       [&](managerFixture& f) { return send(f, "a", 11); }, ErrStreamFrameTooLarge()},
      {"data frames of a session", [](streamLimits&) {},
       [&](managerFixture& f) { ASSERT_TRUE(times(256, [&](int) { return send(f, "a", 1); })); },
       [&](managerFixture& f) { return send(f, "a", 1); }, full},
      {"data bytes of a session, past a first frame larger than them",
       [](streamLimits& l) { l.sessionDataBytes = 10; },
       [&](managerFixture& f) { ASSERT_TRUE(send(f, "a", 15)); },
       [&](managerFixture& f) { return send(f, "a", 1); }, full},
      {"control frames of a session", [](streamLimits&) {},
       [&](managerFixture& f) {
         // Error frames use up the control budget; the open of "nobody" then needs a 257th for its
         // own error frame, so it fails as a call.
         ASSERT_TRUE(times(256, [&](int) { return enqueue(f, "a", frameKind::error); }));
       },
       [&](managerFixture& f) { return f.session("a")->open(77, "nobody"); }, full},
      {"close frames of a session", [](streamLimits& l) { l.sessionCloses = 2; },
       [&](managerFixture& f) {
         ASSERT_TRUE(times(2, [&](int) { return enqueue(f, "a", frameKind::close); }));
       },
       [&](managerFixture& f) { return enqueue(f, "a", frameKind::close); }, full},
      {"connections of a session, with the close frames still queued",
       [](streamLimits& l) { l.sessionConns = 3; },
       [&](managerFixture& f) {
         // Connections 1 and 3 are live and the close frame of 2 is still queued, which makes 3 of
         // 3. Opening 4 is refused although only two connections are live.
         conn(f, "a", 1);
         conn(f, "a", 2)->Close();
         conn(f, "a", 3);
       },
       [&](managerFixture& f) { return f.session("a")->open(4, "hold"); }, full},
      {"messages queued for a connection", [](streamLimits&) {},
       [&](managerFixture& f) { ASSERT_TRUE(times(256, [&](int) { return deliver(f, "a", 1); })); },
       [&](managerFixture& f) { return deliver(f, "a", 1); }, full},
      {"bytes queued for a connection, past a first message larger than them",
       [](streamLimits& l) { l.connBytes = 10; },
       [&](managerFixture& f) { ASSERT_TRUE(deliver(f, "a", 15)); },
       [&](managerFixture& f) { return deliver(f, "a", 1); }, full},
      {"data bytes of the process", [](streamLimits& l) { l.processOutBytes = 10; },
       [&](managerFixture& f) {
         // 8 bytes are in use and 5 more would make 13 of 10. Session "b" has no data frame
         // queued, so this also shows that a session's empty queue does not override the process
         // budget.
         ASSERT_TRUE(send(f, "a", 8));
         // Opened here and not in the refused step, because opening takes a connection and a
         // control frame and would change the usage compared below.
         conn(f, "b");
       },
       [&](managerFixture& f) { return send(f, "b", 5); }, full},
      {"data frames of the process", [](streamLimits& l) { l.processOutFrames = 2; },
       [&](managerFixture& f) {
         ASSERT_TRUE(send(f, "a", 1));
         // The two frames come from different sessions, each far below its own limit of 256, so
         // only the process bound can refuse the third.
         ASSERT_TRUE(send(f, "b", 1));
       },
       [&](managerFixture& f) { return send(f, "b", 1); }, full},
      {"control frames of the process", [](streamLimits& l) { l.processControls = 2; },
       [&](managerFixture& f) {
         // An error and an open frame draw on the same control budget. The refused open has a
         // handler and a free id, so its open frame is the only thing lacking room.
         ASSERT_TRUE(enqueue(f, "a", frameKind::error));
         ASSERT_TRUE(enqueue(f, "b", frameKind::open));
       },
       [&](managerFixture& f) { return f.session("b", 2)->open(1, "hold"); }, full},
      {"close frames of the process", [](streamLimits& l) { l.processCloses = 1; },
       [&](managerFixture& f) { ASSERT_TRUE(enqueue(f, "a", frameKind::close)); },
       [&](managerFixture& f) { return enqueue(f, "b", frameKind::close); }, full},
      {"live connections of the process", [](streamLimits& l) { l.processConns = 2; },
       [&](managerFixture& f) {
         conn(f, "a");
         // One connection in each session fills the process bound of 2 while both sessions stay
         // far below their own.
         conn(f, "b");
       },
       [&](managerFixture& f) { return f.session("b", 2)->open(2, "hold"); }, full},
      {"page-to-native bytes of the process", [](streamLimits& l) { l.processInBytes = 10; },
       [&](managerFixture& f) {
         // As for outgoing bytes, 8 + 5 = 13 passes 10 although the queue of the connection in "b"
         // is empty.
         ASSERT_TRUE(deliver(f, "a", 8));
         conn(f, "b");
       },
       [&](managerFixture& f) { return deliver(f, "b", 5); }, full},
      {"page-to-native messages of the process", [](streamLimits& l) { l.processInMessages = 2; },
       [&](managerFixture& f) {
         ASSERT_TRUE(deliver(f, "a", 1));
         ASSERT_TRUE(deliver(f, "b", 1));
       },
       [&](managerFixture& f) { return deliver(f, "a", 1); }, full},
  };
  for (const budgetCase& c : cases) {
    SCOPED_TRACE(c.what);
    streamLimits limits;
    c.limit(limits);
    managerFixture f(limits);
    c.fill(f);
    // Taken after the fill and compared after the refusal: a step that reserved from one budget
    // before another refused it must have given the first back.
    const streamBudgets::usage filled = f.mgr->budgets().inUse();
    Result<> refused = c.refused(f);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(errs::Is(refused.error(), c.error)) << refused.error().Text();
    EXPECT_EQ(refused.error().Text(), c.error.Text());
    EXPECT_EQ(f.mgr->budgets().inUse(), filled) << "a refused step keeps nothing";
    // Closed here and not left to the destructor, so the test can see the filled budgets return to
    // zero.
    f.mgr->close();
    EXPECT_TRUE(eventually([&] { return f.allGivenBack(); }));
  }
}

TEST(StreamBackpressure, AWaitingSendIsReleasedByAPollThatMakesRoom) {
  const struct {
    const char* what;
    std::function<void(streamLimits&)> limit;
    // The second connection is in another session when the budget is the process's.
    bool otherSession;
  } cases[] = {
      {"the session's frames", [](streamLimits& l) { l.sessionDataFrames = 1; }, false},
      {"the process's frames", [](streamLimits& l) { l.processOutFrames = 1; }, true},
      {"the process's bytes", [](streamLimits& l) { l.processOutBytes = 1; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    streamLimits limits;
    c.limit(limits);
    managerFixture f(limits);
    auto a = f.session("a", 1);
    // For a limit of the process the waiting send is in another session, so a poll of "a" must
    // wake a producer that belongs to "b".
    auto b = c.otherSession ? f.session("b", 2) : a;
    auto first = f.opened(*a, 1);
    auto second = f.opened(*b, 2);
    // Takes the open frames away, so the drains below see data frames only.
    f.drain(*a);
    f.drain(*b);
    // One frame of one byte fills each of the three limits, which are all 1.
    ASSERT_TRUE(first->Send("1"));
    conc::Cell<Result<>> sent;
    std::thread waiting([&] { sent.Set(second->Send("2")); });
    EXPECT_EQ(sent.WaitFor(20ms), nullptr) << "the send waited for room";
    // This poll is what makes room: it takes "1" from the first session, and only then can the
    // blocked send go through.
    EXPECT_EQ(f.drain(*a), (std::vector<outFrame>{{1, frameKind::data, "1"}}));
    ASSERT_NE(sent.WaitFor(20s), nullptr);
    EXPECT_TRUE(sent.Wait());
    waiting.join();
    EXPECT_EQ(f.drain(*b), (std::vector<outFrame>{{2, frameKind::data, "2"}}));
  }
}

TEST(StreamBackpressure, AWaitingProducerFailsWhenItsConnectionOrTheManagerCloses) {
  for (const bool wholeManager : {false, true}) {
    SCOPED_TRACE(wholeManager ? "the manager closes" : "the page closes the connection");
    streamLimits limits;
    limits.sessionDataFrames = 1;
    limits.connMessages = 1;
    managerFixture f(limits);
    auto s = f.session("a");
    auto conn = f.opened(*s, 1);
    // Fills the outgoing queue and the next line the incoming one, each with a limit of one, so
    // both threads below have to wait.
    ASSERT_TRUE(conn->Send("fills"));
    ASSERT_TRUE(conn->deliverWithBackpressure("fills", false));
    conc::Cell<Result<>> sent;
    conc::Cell<Result<>> delivered;
    std::thread sender([&] { sent.Set(conn->Send("waits")); });
    std::thread deliverer([&] { delivered.Set(conn->deliverWithBackpressure("waits", true)); });
    EXPECT_EQ(sent.WaitFor(20ms), nullptr);
    // The 20ms have passed already, so a look without waiting is enough for the second thread.
    EXPECT_EQ(delivered.TryGet(), nullptr);
    if (wholeManager) {
      f.mgr->close();
    } else {
      // Ends this connection only. The session lives on and no close frame is queued, since the
      // page closed it itself, so the drain below finds just the open and the data frame.
      conn->closedByPeer();
    }
    for (const conc::Cell<Result<>>* cell : {&sent, &delivered}) {
      ASSERT_NE(cell->WaitFor(20s), nullptr);
      ASSERT_FALSE(cell->Wait());
      EXPECT_TRUE(errs::Is(cell->Wait().error(), ErrStreamClosed()));
    }
    sender.join();
    deliverer.join();
    // The message "fills" had been accepted but never received; closing discards it, so Receive
    // fails instead of giving it out.
    Result<std::string> received = conn->Receive();
    ASSERT_FALSE(received) << "what was queued went with the connection";
    EXPECT_TRUE(errs::Is(received.error(), ErrStreamClosed()));
    if (wholeManager) {
      EXPECT_EQ(f.mgr->sessionWithAdmission("new", 1, 1, true).session, nullptr);
    } else {
      // The frame it had sent waits for the page still.
      EXPECT_EQ(f.drain(*s),
                (std::vector<outFrame>{{1, frameKind::open, ""}, {1, frameKind::data, "fills"}}));
    }
    // After a page-side close the outgoing frame had to be drained first, since it held its budget
    // until a poll took it; closing the manager gives it back without a poll.
    EXPECT_TRUE(eventually([&] { return f.allGivenBack(); }));
  }
}

TEST(StreamBackpressure, AWaitingDeliveryIsReleasedByTheHandlersReceive) {
  streamLimits limits;
  limits.connMessages = 1;
  managerFixture f(limits);
  auto conn = f.opened(*f.session("a"), 1);
  ASSERT_TRUE(conn->deliverWithBackpressure("first", false));
  conc::Cell<Result<>> delivered;
  std::thread deliverer([&] { delivered.Set(conn->deliverWithBackpressure("second", true)); });
  EXPECT_EQ(delivered.WaitFor(20ms), nullptr);
  // The test receives in the handler's place; "hold" never does, so nobody competes for the
  // message. Taking "first" frees the only slot and lets the waiting delivery in.
  EXPECT_EQ(shown(conn->Receive()), "first");
  ASSERT_NE(delivered.WaitFor(20s), nullptr);
  EXPECT_TRUE(delivered.Wait());
  deliverer.join();
  EXPECT_EQ(shown(conn->Receive()), "second");
}

TEST(StreamPolls, APollTakesFramesUpToItsBytesAndANewerPollEndsAnOlderOne) {
  managerFixture f;
  auto s = f.session("a");
  auto conn = f.opened(*s, 1);
  // The open frame would otherwise take part of the byte limit of the next poll.
  f.drain(*s);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(conn->Send(std::string(100, 'a' + i)));
  // Two frames of 109 bytes fit 218; a first frame larger than the limit still goes alone.
  streamSession::polled got = s->awaitFrames(conc::Background(), 0s, 218);
  EXPECT_EQ(got.frames.size(), 2u);
  EXPECT_TRUE(got.more);
  // A limit of 1 byte is below the 109 of the last frame, which is still given: a frame too large
  // for the limit must not stay stuck.
  got = s->awaitFrames(conc::Background(), 0s, 1);
  ASSERT_EQ(got.frames.size(), 1u);
  EXPECT_EQ(got.frames[0].data, std::string(100, 'c'));
  EXPECT_FALSE(got.more);

  conc::Cell<streamSession::polled> older;
  std::thread waiting([&] { older.Set(s->awaitFrames(conc::Background(), 60s, 1u << 20)); });
  // The newer poll may come before the older one waits; it is superseded all the same, once it
  // has begun.
  ASSERT_TRUE(eventually(
      [&] {
        (void)s->awaitFrames(conc::Background(), 0s, 1u << 20);
        // Each turn starts a newer poll, which ends the older one. Ten seconds are allowed against
        // its own wait of 60, so it cannot pass by simply timing out.
        return older.TryGet() != nullptr;
      },
      10s));
  EXPECT_TRUE(older.Wait().frames.empty());
  // A superseded poll comes back empty but alive, which sets it apart from the poll of a closed
  // session.
  EXPECT_TRUE(older.Wait().alive);
  waiting.join();
}

TEST(StreamReaping, IdleSessionsAreReapedSoonerWithoutConnectionsAndAreNotRetired) {
  streamLimits limits;
  // The periods leave a loaded machine room: "busy" is bare until its connection opens, and the
  // test must see "bare" gone while "busy" is still kept.
  limits.reapInterval = 10ms;
  limits.idleWithoutConns = 300ms;
  limits.idleWithConns = 3s;
  managerFixture f(limits);
  auto busy = f.session("busy", 2, 3);
  auto conn = f.opened(*busy, 1);
  auto bare = f.session("bare", 1, 3);
  // existingSession does not touch the session, so looking it up over and over does not keep it
  // from being reaped.
  ASSERT_TRUE(eventually([&] { return f.mgr->existingSession("bare") == nullptr; }));
  EXPECT_NE(f.mgr->existingSession("busy"), nullptr);
  // Reaping takes a session out of the map before closing it, so for a moment it is gone but still
  // alive.
  EXPECT_TRUE(eventually([&] { return !bare->awaitFrames(conc::Background(), 0s, 1).alive; }));
  // Reaping retires nothing: the same page load may come back.
  EXPECT_TRUE(f.mgr->sessionWithAdmission("bare", 1, 3, true).session);
  // The open connection only lengthens the allowed time from 300ms to 3s; it does not keep an idle
  // session for good.
  ASSERT_TRUE(eventually([&] { return f.mgr->existingSession("busy") == nullptr; }));
  EXPECT_TRUE(eventually([&] { return conn->Context().Err().has_value(); }))
      << "the connection ended with its session";
}

TEST(StreamWindows, ADroppedWindowEndsItsStreamsMidWayAndRetiresItsGenerations) {
  streamLimits limits;
  // With room for one data frame, the second echo of the handler has to wait, so the drop meets a
  // producer in the middle of a send.
  limits.sessionDataFrames = 1;
  managerFixture f(limits);
  auto mine = f.session("mine", 5, 2);
  auto idle = f.session("idle", 5, 2);
  auto other = f.session("other", 6, 2);
  auto conn = f.opened(*mine, 1, "echo");
  auto otherConn = f.opened(*other, 1, "echo");
  f.drain(*mine);
  f.drain(*other);
  // The handler echoes "a" and then waits for room to echo "b".
  ASSERT_TRUE(conn->deliverWithBackpressure("a", false));
  ASSERT_TRUE(conn->deliverWithBackpressure("b", false));
  // The single frame counted here is the echo of "a", and it shows that the handler is running.
  ASSERT_TRUE(eventually([&] { return f.mgr->budgets().inUse().outFrames == 1; }));
  conc::Cell<streamSession::polled> poll;
  std::thread polling([&] { poll.Set(idle->awaitFrames(conc::Background(), 20s, 1u << 20)); });

  f.mgr->dropWindow(5);
  ASSERT_NE(poll.WaitFor(20s), nullptr);
  polling.join();
  // The result is the same whether the poll was waiting at the drop or began just after it, so the
  // test needs no exact timing.
  EXPECT_FALSE(poll.Wait().alive);
  EXPECT_TRUE(eventually([&] { return conn->Context().Err().has_value(); }));
  EXPECT_FALSE(mine->awaitFrames(conc::Background(), 0s, 1).alive);
  EXPECT_EQ(f.mgr->existingSession("mine"), nullptr);
  // Refused even though it may replace: the drop raised the mark of window 5 to generation 2.
  EXPECT_EQ(f.mgr->sessionWithAdmission("mine", 5, 2, true).session, nullptr);
  EXPECT_TRUE(f.mgr->sessionWithAdmission("later", 5, 3, true).session)
      << "a later page load of the window is admitted";
  // The other window's stream goes on, and the dropped one's frames are given back.
  ASSERT_TRUE(otherConn->deliverWithBackpressure("still", false));
  std::vector<outFrame> seen;
  ASSERT_TRUE(eventually([&] {
    for (outFrame& frame : f.drain(*other)) seen.push_back(std::move(frame));
    return !seen.empty();
  }));
  EXPECT_EQ(seen, (std::vector<outFrame>{{1, frameKind::data, "still"}}));
  // The echo "still" was drained and the undelivered echo of "a" was given back by the drop, so no
  // data frame is counted.
  EXPECT_EQ(f.mgr->budgets().inUse().outFrames, 0u);
  // Only the connection of "other" remains. The dropped one is awaited because its handler must
  // first come out of the blocked send.
  EXPECT_TRUE(eventually([&] { return f.mgr->budgets().inUse().conns == 1; }));
}

}  // namespace
}  // namespace fenro::application
