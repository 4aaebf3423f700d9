/*
 * Drives the stream wire in process: requests built by hand go through serveStream to a real
 * manager, and the tests read the status, headers, body and frames that come back. The fixture
 * owns the endpoint and registers its handlers before the first request; a page value builds the
 * requests of one session, generation and window. Requests are served one after another on the
 * test's thread while handlers run apart from it, so echoes are waited for with repeated polls.
 * Tests about full queues open "hold", which never receives, and take messages off the connection
 * themselves.
 */
#include "framework/pkg/application/streams/stream_wire.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "framework/pkg/application/streams/stream_errors.hpp"
#include "framework/pkg/application/streams/stream_testing.hpp"

namespace fenro::application {
namespace {

using namespace std::chrono_literals;
using namespace streamtesting;

// The wire in front of a manager whose handlers hold their connection ("hold"), echo ("echo") or
// keep what they receive ("keep", one message at a time when asked).
struct wireFixture {
  // Both handlers are registered before a request can name them; an open of an unregistered name
  // is answered with an error frame instead. The service host is null because the tests call the
  // endpoint directly.
  explicit wireFixture(streamLimits limits = quickPolls())
      : streams(newPageStreams(nullptr, limits)) {
    // Nothing here calls Receive, so what a page sends stays queued until a test takes it, which
    // makes queue limits exact.
    streams->handleStream("hold", [](const std::shared_ptr<StreamConn>& conn) {
      (void)conn->Context().Done().Receive();
    });
    streams->handleStream("echo", [](const std::shared_ptr<StreamConn>& conn) {
      // The loop ends when Receive gives an error in place of a message. An empty message is still
      // a value and is echoed like the others.
      while (Result<std::string> message = conn->Receive()) {
        if (!conn->Send(std::move(*message))) return;
      }
    });
  }
  // The destructor's body runs before the member is destroyed, so the endpoint is closed while it
  // still exists.
  ~wireFixture() { streams->close(); }

  answer operator()(const httpmodel::Request& r) { return serve(*streams, r); }
  // The frames the page gets from polls until `n` have come.
  std::vector<outFrame> frames(const page& p, std::size_t n) {
    // Echoes may be spread over several polls, so frames are gathered across them. The result can
    // hold more than `n` frames, since a poll's frames are taken together, and fewer when the wait
    // runs out.
    std::vector<outFrame> seen;
    EXPECT_TRUE(eventually([&] {
      // A poll that yields no answer adds nothing, and the next try polls again.
      if (std::optional<pollAnswer> got = pollFrames(*streams, p)) {
        for (outFrame& frame : got->frames) seen.push_back(std::move(frame));
      }
      return seen.size() >= n;
    })) << seen.size()
        << " of " << n << " frames came";
    return seen;
  }
  // Null when the page has no session, so tests assert on the pointer before using it.
  std::shared_ptr<StreamConn> conn(const page& p, std::uint32_t id) {
    auto session = streams->manager().existingSession(p.session);
    return session ? session->conn(id) : nullptr;
  }

  std::unique_ptr<pageStreams> streams;
};

// The request is taken by value: each case gets a changed copy of a valid request, and the
// original stays usable.
httpmodel::Request with(httpmodel::Request r, const std::string& header, const std::string& value) {
  r.Headers.Set(header, value);
  return r;
}
httpmodel::Request without(httpmodel::Request r, const std::string& header) {
  r.Headers.Del(header);
  return r;
}
httpmodel::Request method(httpmodel::Request r, std::string m) {
  r.Method = std::move(m);
  return r;
}

TEST(StreamWire, EveryRefusalAnswersItsStatusAndPlainText) {
  // The variable hides the helper of the same name: in the tests, serve(request) calls the
  // fixture's operator(), which adds its endpoint.
  wireFixture serve;
  const page p;
  // The session and connection 1 exist before the cases run, so each case fails on its own defect
  // and not on a missing session.
  ASSERT_EQ(serve(p.open(1, "hold")).status, 204);
  page otherWindow = p;
  // Each of these copies differs from `p` in one field, which isolates the check that must refuse
  // it.
  otherWindow.window = 2;
  page otherGeneration = p;
  otherGeneration.generation = 2;
  page unknown = p;
  unknown.session = "s2";

  // Limits are tried one step past their edge: 65 bytes for 64, 257 for 256, a total of 4097 for
  // 4096, index 2 of 2 parts, and 2^64, 2^32 and 256 for numbers of 64, 32 and 8 bits. The texts
  // leave out the line break that ends each reply.
  const struct {
    const char* what;
    httpmodel::Request request;
    int status;
    std::string text;
  } cases[] = {
      {"another path", p.request("GET", "/fenro/stream/other"), 404, "404 page not found"},
      {"a poll that is not a GET", method(p.poll(), "POST"), 405, "method not allowed"},
      {"a send that is not a POST", method(p.send(1, frameKind::data), "GET"), 405,
       "method not allowed"},
      {"no session", without(p.poll(), "x-fenro-stream-session"), 400, "missing session"},
      {"a session id over 64 bytes", with(p.poll(), "x-fenro-stream-session", std::string(65, 's')),
       400, "missing session"},
      {"no generation", without(p.poll(), "x-fenro-stream-generation"), 410,
       "stream runtime is out of date"},
      {"generation 0", with(p.poll(), "x-fenro-stream-generation", "0"), 400,
       "bad session generation"},
      {"a signed generation", with(p.poll(), "x-fenro-stream-generation", "-1"), 400,
       "bad session generation"},
      {"a generation past 64 bits",
       with(p.poll(), "x-fenro-stream-generation", "18446744073709551616"), 400,
       "bad session generation"},
      {"a connection id past 32 bits",
       with(p.send(1, frameKind::data), "x-fenro-stream-conn", "4294967296"), 400,
       "bad connection id"},
      {"no connection id", without(p.send(1, frameKind::data), "x-fenro-stream-conn"), 400,
       "bad connection id"},
      {"a kind past 8 bits", with(p.send(1, frameKind::data), "x-fenro-stream-kind", "256"), 400,
       "bad frame kind"},
      {"the error kind", with(p.send(1, frameKind::data), "x-fenro-stream-kind", "3"), 400,
       "unknown frame kind"},
      {"a batched open", with(p.open(2, "hold"), "x-fenro-stream-batch", "1"), 400,
       "invalid batched frame"},
      {"a batched part", with(p.part(1, "c", 0, 2, "x"), "x-fenro-stream-batch", "1"), 400,
       "invalid batched frame"},
      {"an open without a name", without(p.open(2, "hold"), "x-fenro-stream-name"), 400,
       "invalid stream name"},
      {"a name over 256 bytes", p.open(2, std::string(257, 'n')), 400, "invalid stream name"},
      {"an open with a body",
       [&] {
         // Here the frame carries a real body; the next case only announces one through its length
         // header. Both must be refused.
         auto r = p.open(2, "hold");
         r.Body = "x";
         return r;
       }(),
       400, "control frame must not carry a body"},
      {"a close with a content length", with(p.send(1, frameKind::close), "Content-Length", "1"),
       400, "control frame must not carry a body"},
      {"a close in parts", with(p.send(1, frameKind::close), "x-fenro-stream-chunk", "c"), 400,
       "control frame must not carry a body"},
      {"another window's session", otherWindow.poll(), 403, "session belongs to another window"},
      {"another window's send", otherWindow.send(1, frameKind::data, "x"), 403,
       "session belongs to another window"},
      {"a request without a window", without(p.poll(), "x-fenro-window-id"), 403,
       "session belongs to another window"},
      {"a forged generation", otherGeneration.send(1, frameKind::data, "x"), 403,
       "session generation mismatch"},
      {"data for no session", unknown.send(1, frameKind::data, "x"), 410, "session closed"},
      {"data for no connection", p.send(9, frameKind::data, "x"), 410, "unknown connection"},
      {"an open of a connection id in use", p.open(1, "echo"), 409, "duplicate connection id"},
      {"a chunk total of 0", p.part(1, "c", 0, 0, "x"), 400, "invalid chunk headers"},
      {"a chunk total over 4096", p.part(1, "c", 0, 4097, "x"), 400, "invalid chunk headers"},
      {"a chunk index past the total", p.part(1, "c", 2, 2, "x"), 400, "invalid chunk headers"},
      {"a chunk set id over 64 bytes", p.part(1, std::string(65, 'c'), 0, 2, "x"), 400,
       "invalid chunk headers"},
      {"a body shorter than its length",
       with(p.send(1, frameKind::data, "abc"), "Content-Length", "4"), 400,
       "unable to read frame body"},
      {"a batch whose lengths lie",
       with(p.send(1, frameKind::data, bigEndian(2) + bigEndian(1) + "a" + bigEndian(9) + "b"),
            "x-fenro-stream-batch", "2"),
       400, "unable to read frame body"},
  };
  // The cases share one session and run in order, so a refusal must leave it unharmed. Had the
  // forged generation replaced the session's own, the later sends would report a mismatch and not
  // their own errors.
  for (const auto& c : cases) {
    answer got = serve(c.request);
    EXPECT_EQ(got.status, c.status) << c.what;
    EXPECT_EQ(got.body, c.text + "\n") << c.what;
    EXPECT_EQ(got.headers.Get("Content-Type"), "text/plain; charset=utf-8") << c.what;
    EXPECT_EQ(got.headers.Get("X-Content-Type-Options"), "nosniff") << c.what;
  }
  // A 405 reply must name the method the path does accept, so each path is asked with a wrong one.
  EXPECT_EQ(serve(method(p.poll(), "POST")).headers.Get("Allow"), "GET");
  EXPECT_EQ(serve(method(p.send(1, frameKind::data), "PUT")).headers.Get("Allow"), "POST");
  // None of the refused requests reached the handler.
  auto conn = serve.conn(p, 1);
  // Connection 1 survived the refused closes and the duplicate open, and no refused data is still
  // counted as queued for a handler.
  ASSERT_TRUE(conn);
  EXPECT_EQ(serve.streams->manager().budgets().inUse().inMessages, 0u);
}

TEST(StreamWire, APageTalksToAnEchoHandlerByPollsAndSends) {
  wireFixture serve;
  const page p;
  EXPECT_EQ(serve(p.poll()).status, 204) << "a poll makes the session";
  answer idle = serve(p.poll());
  EXPECT_EQ(idle.status, 204);
  // Without this header a cache could answer a later poll with an old reply.
  EXPECT_EQ(idle.headers.Get("Cache-Control"), "no-store");

  ASSERT_EQ(serve(p.open(1, "echo")).status, 204);
  // The wire accepts an open for an unknown name with 204; the page learns of the failure from an
  // error frame on that connection.
  ASSERT_EQ(serve(p.open(2, "nobody")).status, 204);
  // A single poll is enough only if both frames are queued by the time their opens are answered,
  // which this test relies on.
  answer opened = serve(p.poll());
  ASSERT_EQ(opened.status, 200);
  EXPECT_EQ(opened.headers.Get("Content-Type"), "application/octet-stream");
  EXPECT_EQ(opened.headers.Get("Cache-Control"), "no-store");
  EXPECT_EQ(opened.headers.Get("Content-Length"), std::to_string(opened.body.size()));
  std::optional<pollAnswer> read = readFrames(opened.body);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->frames, (std::vector<outFrame>{
                              {1, frameKind::open, ""},
                              {2, frameKind::error, "no handler registered for stream nobody"}}));

  EXPECT_EQ(serve(p.send(1, frameKind::data, "one")).status, 204);
  // The batch header gives the number of messages in the body. The empty one in the middle must
  // arrive as a frame of its own and not vanish.
  EXPECT_EQ(serve(with(p.send(1, frameKind::data, batchOf({"two", "", "four"})),
                       "x-fenro-stream-batch", "3"))
                .status,
            204);
  // The parts come in reverse: index 1 is stored and answered 204, then index 0 completes the set,
  // and the handler gets "first-half" by index order, not by arrival.
  EXPECT_EQ(serve(p.part(1, "big", 1, 2, "-half")).status, 204);
  EXPECT_EQ(serve(p.part(1, "big", 0, 2, "first")).status, 204);
  EXPECT_EQ(serve.frames(p, 5), (std::vector<outFrame>{{1, frameKind::data, "one"},
                                                       {1, frameKind::data, "two"},
                                                       {1, frameKind::data, ""},
                                                       {1, frameKind::data, "four"},
                                                       {1, frameKind::data, "first-half"}}));
  // The pointer is taken before the close so that the connection's context can still be examined
  // afterwards.
  auto conn = serve.conn(p, 1);
  ASSERT_TRUE(conn);
  EXPECT_EQ(serve(p.send(1, frameKind::close)).status, 204);
  EXPECT_TRUE(conn->Context().Err()) << "the page's close ends the connection";
  EXPECT_EQ(serve(p.send(1, frameKind::data, "late")).status, 410);
}

TEST(StreamWire, APollCarriesTheFramesThatFitItsBytesAndSaysMoreAreWaiting) {
  wireFixture serve;
  const page p;
  ASSERT_EQ(serve(p.open(1, "hold")).status, 204);
  auto conn = serve.conn(p, 1);
  ASSERT_TRUE(conn);
  // Takes the open frame out of the queue, so the polls below count data frames only.
  ASSERT_EQ(pollFrames(*serve.streams, p)->frames.size(), 1u);
  // Two such messages make 819200 bytes and three make 1228800. The poll's byte limit lies
  // between, so the first answer holds "a" and "b" and leaves "c" waiting.
  for (char c : {'a', 'b', 'c'}) ASSERT_TRUE(conn->Send(std::string(400u << 10, c)));
  std::optional<pollAnswer> first = pollFrames(*serve.streams, p);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->more);
  ASSERT_EQ(first->frames.size(), 2u);
  std::optional<pollAnswer> rest = pollFrames(*serve.streams, p);
  ASSERT_TRUE(rest);
  EXPECT_FALSE(rest->more);
  ASSERT_EQ(rest->frames.size(), 1u);
  EXPECT_EQ(rest->frames[0].data, std::string(400u << 10, 'c'));
  // One frame larger than a poll's bytes still goes, alone.
  ASSERT_TRUE(conn->Send(std::string(3u << 20, 'd')));
  // If the byte limit held for a lone frame too, this one could never leave the queue and would
  // block those behind it.
  std::optional<pollAnswer> large = pollFrames(*serve.streams, p);
  ASSERT_TRUE(large);
  ASSERT_EQ(large->frames.size(), 1u);
  EXPECT_EQ(large->frames[0].data.size(), 3u << 20);
}

TEST(StreamWire, AReceiverThatIsBehindIsToldHowFarABatchGotAndKeepsAMessageSentInParts) {
  streamLimits limits = quickPolls();
  // With room for two messages and a handler that never receives, the third is the first to be
  // refused.
  limits.connMessages = 2;
  wireFixture serve(limits);
  const page p;
  ASSERT_EQ(serve(p.open(1, "hold")).status, 204);
  auto conn = serve.conn(p, 1);
  ASSERT_TRUE(conn);

  // Of five messages "1" and "2" fit, so the reply's batch header says 2 and the page can resend
  // from "3" without repeating any.
  answer behind = serve(with(p.send(1, frameKind::data, batchOf({"1", "2", "3", "4", "5"})),
                             "x-fenro-stream-batch", "5"));
  EXPECT_EQ(behind.status, 429);
  EXPECT_EQ(behind.body, "receiver is behind\n");
  EXPECT_EQ(behind.headers.Get("x-fenro-stream-batch"), "2");
  EXPECT_EQ(behind.headers.Get("Retry-After"), "0");
  // Taking "1" leaves "2" in the queue and one free place, which "fills" then uses up.
  EXPECT_EQ(shown(conn->Receive()), "1");

  // The queue has room for one: a message in parts waits, assembled, for the retry of its last
  // part.
  ASSERT_EQ(serve(p.send(1, frameKind::data, "fills")).status, 204);
  // An unfinished part is held in the chunk store and needs no place in the queue, so it is
  // accepted although the queue is full.
  ASSERT_EQ(serve(p.part(1, "m", 0, 2, "whole ")).status, 204);
  // This part completes the message, which then finds no place. The reply has no batch header,
  // since there is no count to report.
  answer partsBehind = serve(p.part(1, "m", 1, 2, "message"));
  EXPECT_EQ(partsBehind.status, 429);
  EXPECT_EQ(partsBehind.headers.Get("x-fenro-stream-batch"), "");
  EXPECT_EQ(shown(conn->Receive()), "2");
  EXPECT_EQ(shown(conn->Receive()), "fills");
  // Only the last part is sent again, yet the whole message arrives: the store kept the first part
  // through the refusal.
  ASSERT_EQ(serve(p.part(1, "m", 1, 2, "message")).status, 204);
  EXPECT_EQ(shown(conn->Receive()), "whole message");
  auto session = serve.streams->manager().existingSession(p.session);
  EXPECT_EQ(session->chunks().sets(), 0u) << "a delivered message leaves the store";
  EXPECT_EQ(serve(p.part(1, "m", 1, 2, "message")).status, 204) << "the id starts a new set";
}

TEST(StreamWire, FloodsOfOpensSessionsAndUnfinishedMessagesAreRefusedAndTheBudgetsHold) {
  streamLimits limits = quickPolls();
  // Long enough for the flood below to finish under the slowest sanitizer.
  limits.chunkSetLifetime = 5s;
  wireFixture serve(limits);
  // The counts below are compared with default limits, so they hold only while quickPolls leaves
  // those fields at their defaults.
  const streamLimits defaults;
  const page p;

  int opened = 0;
  answer refusedOpen;
  // The page never polls here, so each accepted open leaves its frame in the queue until that is
  // full. The bound of 300 only stops the loop if no refusal comes.
  for (std::uint32_t id = 1; id <= 300; ++id) {
    answer got = serve(p.open(id, "hold"));
    if (got.status != 204) {
      refusedOpen = got;
      break;
    }
    ++opened;
  }
  EXPECT_EQ(opened, static_cast<int>(defaults.sessionControls)) << "the open frames fill first";
  EXPECT_EQ(refusedOpen.status, 429);
  EXPECT_EQ(refusedOpen.body, "stream session is at capacity\n");
  EXPECT_EQ(refusedOpen.headers.Get("Retry-After"), "0");

  // Starts at one because the page's own session already counts towards its window.
  int sessions = 1;
  answer refusedSession;
  for (int i = 1; i < 40; ++i) {
    page another = p;
    another.session = "flood" + std::to_string(i);
    answer got = serve(another.open(1, "nobody"));
    if (got.status != 204) {
      refusedSession = got;
      break;
    }
    ++sessions;
  }
  EXPECT_EQ(sessions, static_cast<int>(defaults.sessionsPerWindow));
  EXPECT_EQ(refusedSession.status, 429);
  EXPECT_EQ(refusedSession.body, "stream session capacity reached\n");

  // Chunk sets that never complete: the store takes as many as it keeps, then refuses.
  int sets = 0;
  answer refusedSet;
  for (int i = 0; i < 300; ++i) {
    // One part of 4096 under a new id each time, so no set can complete and each keeps 1000 bytes.
    answer got = serve(p.part(1, "set" + std::to_string(i), 0, 4096, std::string(1000, 'x')));
    if (got.status != 204) {
      refusedSet = got;
      break;
    }
    ++sets;
  }
  EXPECT_EQ(sets, static_cast<int>(defaults.chunkSets));
  EXPECT_EQ(refusedSet.status, 429);
  EXPECT_EQ(refusedSet.body, "chunk reassembly is at capacity\n");
  const streamBudgets::usage used = serve.streams->manager().budgets().inUse();
  EXPECT_LE(used.conns, defaults.sessionConns);
  EXPECT_LE(used.outControls, defaults.processControls);
  // Each kept set holds exactly one part, so the two numbers must be equal; a refused part that
  // was still charged would show here.
  EXPECT_EQ(used.chunkParts, defaults.chunkSets);
  // Once they expire they are dropped, and what they held is given back.
  int tries = 0;
  // Each try sends one byte under a new id. A single old part left would keep the total at 1000 or
  // more, so falling below that proves all of them were released.
  ASSERT_TRUE(eventually([&] {
    (void)serve(p.part(1, "after" + std::to_string(++tries), 0, 2, "y"));
    return serve.streams->manager().budgets().inUse().chunkBytes < 1000;
  }));

  // A window gone takes all of it with it.
  serve.streams->dropWindow(1);
  // Handlers end on their own threads, so the counters may reach zero after dropWindow returns.
  // Comparing the whole usage with an empty one catches a leak in any of them.
  ASSERT_TRUE(eventually(
      [&] { return serve.streams->manager().budgets().inUse() == streamBudgets::usage{}; }));
  EXPECT_EQ(serve.streams->manager().sessionCount(), 0u);
}

}  // namespace
}  // namespace fenro::application
