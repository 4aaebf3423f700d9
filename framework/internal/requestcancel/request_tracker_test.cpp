/*
 * Checks the tracker from the outside, through tokens, contexts and closes. The wrap helper sends
 * a fake native request through the tracker and keeps the fake, the wrapper and the context
 * together, so a test can act on one and look at the others. Most tests then cancel, close or
 * replace something and ask whether the context is still live and whether the id still has a
 * token. The last test runs registration and serving on separate threads.
 */
#include "framework/internal/requestcancel/request_tracker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fenro::internal::requestcancel {
namespace {

class noResponse final : public assetserver::ResponseWriter {
 public:
  httpmodel::Header& Headers() override { return header_; }
  void WriteHeader(int) override {}
  std::size_t Write(std::string_view data) override { return data.size(); }
  [[nodiscard]] int Code() const override { return 0; }
  Result<> Finish() override { return {}; }

 private:
  httpmodel::Header header_;
};

// A native request that counts its closes and answers a fixed close error.
class fakeRequest final : public assetserver::Request {
 public:
  explicit fakeRequest(std::string token = {}) {
    // Written in lower case while the tracker asks for the mixed-case name, so the tests with a
    // token also rely on header lookup ignoring case.
    if (!token.empty()) header.Set("x-fenro-request-id", std::move(token));
    header.Set("Accept", "*/*");
  }
  Result<httpmodel::Body> Body() override { return httpmodel::Body(); }
  Result<> Close() override {
    ++closes;
    // A close error the wrapper cannot have made itself, which lets the tests see that the native
    // result is passed on.
    return std::unexpected(Error("closed with an error"));
  }
  // Points at the fake's own header, so a deletion made by the tracker shows up in the tests.
  Result<httpmodel::Header*> Header() override { return &header; }
  Result<std::string> Method() override { return std::string("GET"); }
  assetserver::ResponseWriter& Response() override { return response; }
  Result<std::string> URL() override { return std::string("http://fenro.localhost/a"); }

  httpmodel::Header header;
  noResponse response;
  // Atomic because the last test closes requests on several threads.
  std::atomic<int> closes = 0;
};

bool live(const conc::Context& ctx) {
  return !ctx.Err().has_value();
}

struct wrapped {
  std::shared_ptr<fakeRequest> native;
  std::shared_ptr<assetserver::Request> request;
  conc::Context ctx;
};

wrapped wrap(RequestTracker& tracker, std::string token = {}) {
  auto native = std::make_shared<fakeRequest>(std::move(token));
  auto request = tracker.Wrap(native);
  auto [ctx, cancel] = RequestContext(*request);
  return {native, request, ctx};
}

class Tracker : public ::testing::Test {
 protected:
  // Must stay above tracker_: members are initialised in declaration order, and the tracker is
  // built from this context.
  std::pair<conc::Context, conc::CancelFunc> app_ = conc::WithCancel(conc::Background());
  std::shared_ptr<RequestTracker> tracker_ = NewRequestTracker(app_.first);
};

TEST_F(Tracker, TokensAreTwentySixCharactersOfTheBase32AlphabetAndDiffer) {
  const std::string a = tracker_->Start("1");
  const std::string b = tracker_->Start("2");
  ASSERT_EQ(a.size(), 26u);
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(tracker_->Token("1"), a);
  EXPECT_EQ(tracker_->Token("unknown"), "");
  EXPECT_EQ(tracker_->Start(""), "");
  EXPECT_EQ(tracker_->StartKeepalive(""), "");
}

TEST_F(Tracker, WrapTakesTheHeaderAwayAndBindsTheRequest) {
  // Without the header: a live context of its own, cancelled when the request closes.
  wrapped plain = wrap(*tracker_);
  EXPECT_TRUE(live(plain.ctx));
  EXPECT_EQ(plain.native->header.Get("Accept"), "*/*");
  EXPECT_EQ(plain.request->Close().error().Text(), "closed with an error");
  EXPECT_FALSE(live(plain.ctx));

  // An unknown token: served under a context that is already cancelled.
  wrapped unknown = wrap(*tracker_, "cancelled-keepalive");
  EXPECT_FALSE(unknown.native->header.Has("X-Fenro-Request-Id")) << "the handler never sees it";
  EXPECT_FALSE(live(unknown.ctx));

  // The first claim gets the tracked context; a second request with the token does not.
  const std::string token = tracker_->Start("net-1");
  wrapped first = wrap(*tracker_, token);
  // The entry is still registered here but already claimed, so this request gets a cancelled
  // context and the first one keeps running.
  wrapped second = wrap(*tracker_, token);
  EXPECT_FALSE(first.native->header.Has("X-Fenro-Request-Id"));
  EXPECT_TRUE(live(first.ctx));
  EXPECT_FALSE(live(second.ctx));
  tracker_->Cancel("net-1");
  EXPECT_FALSE(live(first.ctx)) << "the browser gave the request up";
}

TEST_F(Tracker, ClosingAClaimedRequestDropsItsEntryOnceAndKeepsTheCloseError) {
  const std::string token = tracker_->Start("net-1");
  wrapped served = wrap(*tracker_, token);
  const Result<> closed = served.request->Close();
  // The second close must return the stored error without reaching the native request, hence one
  // native close above two calls.
  const Result<> again = served.request->Close();
  EXPECT_EQ(served.native->closes, 1);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(), closed.error().Text());
  EXPECT_FALSE(live(served.ctx));
  EXPECT_EQ(tracker_->Token("net-1"), "");
}

TEST_F(Tracker, AStartUnderTheSameIdReplacesTheEntry) {
  const std::string first = tracker_->Start("net-1");
  wrapped before = wrap(*tracker_, first);
  const std::string second = tracker_->Start("net-1");
  EXPECT_FALSE(live(before.ctx));
  EXPECT_EQ(tracker_->Token("net-1"), second);
  EXPECT_FALSE(live(wrap(*tracker_, first).ctx)) << "the old token no longer resolves";
  // The old request's release must not remove the new entry.
  (void)before.request->Close();
  // The old entry and the new one share an id, so this holds only because removal compares the
  // entry itself and not just its id.
  EXPECT_EQ(tracker_->Token("net-1"), second);
}

TEST_F(Tracker, KeepalivesServeManyRequestsAndAFailureWaitsForTheLast) {
  const std::string token = tracker_->StartKeepalive("keepalive:a");
  wrapped one = wrap(*tracker_, token);
  wrapped two = wrap(*tracker_, token);
  EXPECT_TRUE(live(one.ctx));
  EXPECT_TRUE(live(two.ctx));

  // Two requests are running, so the entry is only marked as failed. The first close takes the
  // count from 2 to 1 and the token still resolves; the second takes it to 0 and the entry goes.
  tracker_->FailKeepalive("keepalive:a");
  EXPECT_TRUE(live(one.ctx)) << "running handlers finish";
  EXPECT_TRUE(live(two.ctx));
  (void)one.request->Close();
  EXPECT_FALSE(live(one.ctx));
  EXPECT_EQ(tracker_->Token("keepalive:a"), token);
  (void)two.request->Close();
  EXPECT_EQ(tracker_->Token("keepalive:a"), "");

  // A cancelled keep-alive stops its handlers at once; a failed one without handlers goes at once.
  const std::string other = tracker_->StartKeepalive("keepalive:b");
  wrapped running = wrap(*tracker_, other);
  tracker_->Cancel("keepalive:b");
  EXPECT_FALSE(live(running.ctx));
  (void)tracker_->StartKeepalive("keepalive:c");
  tracker_->FailKeepalive("keepalive:c");
  EXPECT_EQ(tracker_->Token("keepalive:c"), "");
}

TEST_F(Tracker, AtMostTheLimitOfKeepalivesIsHeld) {
  for (std::size_t i = 0; i < kMaxKeepalives; ++i) {
    ASSERT_NE(tracker_->StartKeepalive("keepalive:" + std::to_string(i)), "") << i;
  }
  EXPECT_EQ(tracker_->StartKeepalive("keepalive:over"), "");
  // Replacing one under its own id keeps the count.
  EXPECT_NE(tracker_->StartKeepalive("keepalive:0"), "");
  // The replacement took the count from 1024 to 1023 and back, so there is still no room.
  // Cancelling another keep-alive below frees a real slot.
  EXPECT_EQ(tracker_->StartKeepalive("keepalive:over"), "");
  tracker_->Cancel("keepalive:1");
  EXPECT_NE(tracker_->StartKeepalive("keepalive:over"), "");
  EXPECT_NE(tracker_->Start("ordinary"), "") << "ordinary requests have no limit";
}

TEST_F(Tracker, CloseCancelsEverythingAndRefusesWhatComesLater) {
  wrapped claimed = wrap(*tracker_, tracker_->Start("net-1"));
  wrapped keptAlive = wrap(*tracker_, tracker_->StartKeepalive("keepalive:a"));
  wrapped plain = wrap(*tracker_);
  tracker_->Close();
  EXPECT_FALSE(live(claimed.ctx));
  EXPECT_FALSE(live(keptAlive.ctx));
  EXPECT_FALSE(live(plain.ctx));
  EXPECT_EQ(tracker_->Start("net-2"), "");
  EXPECT_EQ(tracker_->StartKeepalive("keepalive:b"), "");
  // Even a request without a token is refused a live context now, since its fresh one derives from
  // the tracker's cancelled one.
  EXPECT_FALSE(live(wrap(*tracker_).ctx));
  // Releases after the close find nothing to do.
  (void)claimed.request->Close();
  (void)keptAlive.request->Close();
}

TEST_F(Tracker, TheApplicationContextEndsTheTracker) {
  wrapped plain = wrap(*tracker_);
  // Cancels the parent only; the tracker's Close is not called, so the refusal below comes from
  // the inherited cancellation.
  app_.second();
  EXPECT_FALSE(live(plain.ctx));
  EXPECT_EQ(tracker_->Start("net-1"), "");
}

TEST_F(Tracker, ARequestWithoutAContextGetsAFreshOne) {
  // The fake does not override Context, so RequestContext has to supply one, and the returned
  // cancel function must end it.
  fakeRequest native;
  auto [ctx, cancel] = RequestContext(native);
  EXPECT_TRUE(live(ctx));
  cancel();
  EXPECT_FALSE(live(ctx));
}

// Registrations on one task while the asset server's tasks wrap and close requests.
TEST_F(Tracker, ConcurrentRegistrationsWrapsAndReleasesKeepTheBooksStraight) {
  constexpr int kRounds = 300;
  // Sized up front, so the registrar fills slots without moving the storage that the servers read.
  std::vector<std::string> tokens(kRounds);
  std::atomic<int> published = 0;
  std::thread registrar([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Every third id is a keep-alive, so server 0, which takes 0, 3, 6 and so on, gets all of
      // those, and servers 1 and 2 get the ordinary ones.
      tokens[i] = i % 3 == 0 ? tracker_->StartKeepalive("keepalive:" + std::to_string(i))
                             : tracker_->Start(std::to_string(i));
      // Pairs with the acquire load in the servers: a server that sees a value above i also sees
      // tokens[i] written.
      published.store(i + 1, std::memory_order_release);
      // Comes after publishing, so it races with the server on purpose. At i = 5 it cancels the
      // ordinary entry 4; at i = 10 the id 9 is unknown, since that entry is held as a keep-alive
      // under another name.
      if (i % 5 == 0) tracker_->Cancel(std::to_string(i - 1));
      if (i % 3 == 0) tracker_->FailKeepalive("keepalive:" + std::to_string(i));
    }
  });
  std::vector<std::thread> servers;
  for (int s = 0; s < 3; ++s) {
    servers.emplace_back([&, s] {
      for (int i = s; i < kRounds; i += 3) {
        while (published.load(std::memory_order_acquire) <= i) std::this_thread::yield();
        wrapped served = wrap(*tracker_, tokens[i]);
        (void)served.request->Close();
        // Holds whichever side won: a token already gone gives a cancelled context, and one still
        // registered is cancelled by the close.
        EXPECT_FALSE(live(served.ctx));
      }
    });
  }
  registrar.join();
  for (std::thread& t : servers) t.join();
  tracker_->Close();
  EXPECT_EQ(tracker_->Start("after"), "");
}

}  // namespace
}  // namespace fenro::internal::requestcancel
