/*
 * Checks the three writers that stand between a handler and a request's writer, each driven
 * directly over a recording writer with no server involved. The sniffer holds back the first bytes
 * until it can name their type, and sends what it still holds on `complete()`. The fallback writer
 * lets a second handler answer in place of a 404. The context writer passes everything on until
 * its context ends and from then on only pretends to. In all three, what the handler is told may
 * differ from what gets through, so the tests compare both sides.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/internal/assetserver/content_type_sniffer.hpp"
#include "framework/internal/assetserver/fallback_response_writer.hpp"
#include "framework/internal/assetserver/request_context_writer.hpp"

namespace fenro::internal::assetserver {
namespace {

// A writer that takes only `room` bytes in all, as one whose page went away does.
class fillingWriter final : public httpmodel::ResponseWriter {
 public:
  explicit fillingWriter(std::size_t room) : room_(room) {}
  httpmodel::Header& Headers() override { return inner_.Headers(); }
  void WriteHeader(int status) override { inner_.WriteHeader(status); }
  std::size_t Write(std::string_view data) override {
    // With room for 600, a write of 512 is taken whole and leaves 88; the next, of 288, is taken
    // for 88, and after that every write returns 0.
    const std::size_t taken = std::min(room_, data.size());
    room_ -= taken;
    inner_.Write(data.substr(0, taken));
    return taken;
  }
  httpmodel::ResponseRecorder inner_;

 private:
  std::size_t room_;
};

TEST(ContentTypeSniffer, NamesAMissingTypeFromTheFirstBytesAndPassesTheRestThrough) {
  // 1012 bytes, enough to cross the 512-byte limit both in a single write and in pieces.
  const std::string html = "<html><body>" + std::string(1000, 'x');
  // 48 bytes, with the 8-byte signature split over the first two writes in the pieces case. The
  // type can be told only from the pieces joined together, and as they stay below 512 bytes it is
  // `complete()` that sends them.
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(40, '\0');
  const struct {
    const char* name;
    std::vector<std::string> writes;
    const char* presetType;  // nullptr: none
    int status;              // 0: none chosen before writing
    const char* wantType;
  } cases[] = {
      {"100 bytes of HTML", {html.substr(0, 100)}, nullptr, 0, "text/html; charset=utf-8"},
      {"PNG in small pieces",
       {png.substr(0, 3), png.substr(3, 5), png.substr(8)},
       nullptr,
       0,
       "image/png"},
      {"HTML past 512 bytes in pieces",
       {html.substr(0, 300), html.substr(300, 400), html.substr(700)},
       nullptr,
       0,
       "text/html; charset=utf-8"},
      {"a first write of 512 bytes or more", {html}, nullptr, 0, "text/html; charset=utf-8"},
      {"a type set first", {html.substr(0, 100)}, "application/x-mine", 0, "application/x-mine"},
      {"a status chosen first", {png}, nullptr, 201, "image/png"},
  };
  for (const auto& c : cases) {
    httpmodel::ResponseRecorder w;
    if (c.presetType != nullptr) w.Headers().Set("Content-Type", c.presetType);
    contentTypeSniffer sniffer(w);
    // A status chosen before the type is known has to wait: passed on at once, it would fix the
    // headers without a Content-Type.
    if (c.status != 0) sniffer.WriteHeader(c.status);
    std::string all;
    for (const std::string& piece : c.writes) {
      // The whole piece is reported as written even while it is only held.
      EXPECT_EQ(sniffer.Write(piece), piece.size()) << c.name;
      all += piece;
    }
    ASSERT_TRUE(sniffer.complete()) << c.name;
    EXPECT_EQ(w.Code(), c.status != 0 ? c.status : 200) << c.name;
    EXPECT_EQ(sniffer.status(), w.Code()) << c.name;
    EXPECT_EQ(w.SentHeaders().Get("Content-Type"), c.wantType) << c.name;
    EXPECT_EQ(w.Body(), all) << c.name;
  }
}

TEST(ContentTypeSniffer, HoldsBackOnlyTheFirstBytesAndSendsNothingUnasked) {
  httpmodel::ResponseRecorder w;
  contentTypeSniffer sniffer(w);
  // One byte short of the limit, so all 511 stay in the sniffer. The next two bring it to 513, and
  // everything goes out together, not just the first 512.
  ASSERT_EQ(sniffer.Write(std::string(511, 'a')), 511u);
  EXPECT_FALSE(w.WroteHeader()) << "the type is not known before 512 bytes";
  ASSERT_EQ(sniffer.Write("bc"), 2u);
  EXPECT_TRUE(w.WroteHeader());
  EXPECT_EQ(w.Body().size(), 513u);

  httpmodel::ResponseRecorder untouched;
  contentTypeSniffer idle(untouched);
  // An empty write has no bytes to send but still counts as starting the answer, unlike the
  // sniffer further down that is never written to.
  EXPECT_EQ(idle.Write(""), 0u);
  ASSERT_TRUE(idle.complete());
  EXPECT_EQ(untouched.Code(), 200) << "a write, even an empty one, chooses 200";

  httpmodel::ResponseRecorder never;
  contentTypeSniffer unused(never);
  ASSERT_TRUE(unused.complete());
  EXPECT_FALSE(never.WroteHeader()) << "nothing chosen, nothing sent";
  EXPECT_EQ(unused.status(), 0);
}

TEST(ContentTypeSniffer, AShortWriteIsKeptAndEndsAllWriting) {
  fillingWriter w(600);
  // Of the second 400 bytes, 112 fill the held part up to 512, which goes out and leaves room for
  // 88. The other 288 are then written directly and fall short.
  contentTypeSniffer sniffer(w);
  EXPECT_EQ(sniffer.Write(std::string(400, 'a')), 400u);
  EXPECT_EQ(sniffer.Write(std::string(400, 'b')), 112u + 88u) << "512 held, then 88 of 288 taken";
  EXPECT_EQ(sniffer.Write("more"), 0u);
  Result<> sent = sniffer.complete();
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().Text(), "short write: 88 of 288 bytes");
  // The error is kept, so asking again gives the same answer and does not try to send again.
  EXPECT_EQ(sniffer.complete().error().Text(), "short write: 88 of 288 bytes");
  EXPECT_EQ(w.inner_.Body().size(), 600u);

  fillingWriter tiny(10);
  contentTypeSniffer held(tiny);
  // All 17 bytes are reported as written because they are merely held. That only 10 fit comes out
  // when `complete()` sends them.
  EXPECT_EQ(held.Write("<html>hello there"), 17u);
  Result<> flushed = held.complete();
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error().Text(), "short write: 10 of 17 bytes");
}

// A handler's answer through the fallback writer.
struct fallbackRun {
  httpmodel::ResponseRecorder w;
  int fallbacks = 0;
};

template <class Handler>
void runWithFallback(fallbackRun& run, Handler handler) {
  // Captures `run` by reference and counts its own calls, so a test can tell the fallback's answer
  // from the handler's.
  httpmodel::Handler fallback = [&run](httpmodel::ResponseWriter& w, const httpmodel::Request&) {
    ++run.fallbacks;
    w.Headers().Set("Content-Type", "text/html");
    w.WriteHeader(200);
    w.Write("fallback");
  };
  httpmodel::Request r;
  // Set before the fallback writer is made, so it stands for a header that was there before the
  // handler and must survive a discarded 404.
  run.w.Headers().Set("X-Before", "kept");
  fallbackResponseWriter writer(run.w, r, fallback);
  handler(writer);
}

// A 404 discards whatever the handler set and wrote, before and after the status, and the fallback
// starts from the headers as they were. For other answers the handler's changes, removals
// included, reach the real writer.
TEST(FallbackResponseWriter, ANotFoundGivesWayToTheFallbackWithNoneOfItsHeaders) {
  fallbackRun missing;
  runWithFallback(missing, [](httpmodel::ResponseWriter& w) {
    httpmodel::Error(w, "404 page not found", 404);  // sets its own type and nosniff first
    w.Write("more of the handler's body");
  });
  EXPECT_EQ(missing.fallbacks, 1);
  EXPECT_EQ(missing.w.Code(), 200);
  EXPECT_EQ(missing.w.Body(), "fallback");
  EXPECT_EQ(missing.w.SentHeaders().Get("Content-Type"), "text/html");
  EXPECT_FALSE(missing.w.SentHeaders().Has("X-Content-Type-Options"));
  EXPECT_EQ(missing.w.SentHeaders().Get("X-Before"), "kept");

  fallbackRun found;
  runWithFallback(found, [](httpmodel::ResponseWriter& w) {
    EXPECT_EQ(w.Headers().Get("X-Before"), "kept");
    w.Headers().Del("X-Before");
    w.Headers().Set("Content-Type", "text/css");
    w.WriteHeader(203);
    // 203 has already been chosen, so this neither changes the status nor calls the fallback.
    w.WriteHeader(404);  // too late to count
    w.Write("body{}");
  });
  EXPECT_EQ(found.fallbacks, 0);
  EXPECT_EQ(found.w.Code(), 203);
  EXPECT_EQ(found.w.Body(), "body{}");
  EXPECT_EQ(found.w.SentHeaders().Get("Content-Type"), "text/css");
  EXPECT_FALSE(found.w.SentHeaders().Has("X-Before")) << "a header the handler removed";

  fallbackRun written;
  // A body without a status means 200, so it must not be taken for a missing page.
  runWithFallback(written, [](httpmodel::ResponseWriter& w) { w.Write("just a body"); });
  EXPECT_EQ(written.fallbacks, 0);
  EXPECT_EQ(written.w.Code(), 200);
  EXPECT_EQ(written.w.Body(), "just a body");
}

// A request's writer that records what reached it.
class recordingWriter final : public ResponseWriter {
 public:
  httpmodel::Header& Headers() override { return inner.Headers(); }
  void WriteHeader(int status) override { inner.WriteHeader(status); }
  std::size_t Write(std::string_view data) override { return inner.Write(data); }
  [[nodiscard]] int Code() const override { return inner.Code(); }
  // Only counted, to show whether the wrapper passed `Finish` on.
  Result<> Finish() override {
    ++finishes;
    return {};
  }
  httpmodel::ResponseRecorder inner;
  int finishes = 0;
};

TEST(RequestContextResponseWriter, DropsTheAnswerOnceTheContextHasEnded) {
  recordingWriter rw;
  auto [ctx, cancel] = conc::WithCancel(conc::Background());
  requestContextResponseWriter w(rw, ctx);
  w.Headers().Set("Content-Type", "text/plain");
  w.WriteHeader(202);
  EXPECT_EQ(w.Write("early"), 5u);
  cancel();
  // The full length is returned so that the handler does not take the dropped bytes for a short
  // write.
  EXPECT_EQ(w.Write("late"), 4u) << "reported as written";
  w.WriteHeader(500);
  // Succeeds without reaching the inner writer, whose count stays at 0.
  ASSERT_TRUE(w.Finish());
  EXPECT_EQ(rw.finishes, 0) << "the request's Close finishes it";
  EXPECT_EQ(w.Code(), 202);
  EXPECT_EQ(rw.inner.Body(), "early");

  recordingWriter live;
  // The background context never ends, so here `Finish` must be passed on.
  requestContextResponseWriter open(live, conc::Background());
  ASSERT_TRUE(open.Finish());
  EXPECT_EQ(live.finishes, 1);
}

}  // namespace
}  // namespace fenro::internal::assetserver
