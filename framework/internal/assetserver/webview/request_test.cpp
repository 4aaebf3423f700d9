// The request bridge against recording stand-ins of the runtime's objects, with a main thread of
// the test's own: what is read, what is answered, what is released, and that every call into the
// runtime happens on the main thread.

#include "framework/internal/assetserver/webview/request.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/pkg/conc/sync.hpp"

namespace fenro::internal::assetserver::webview {
namespace {

// A thread that runs what it is handed, in order, as the application's main thread does.
class mainThread {
 public:
  mainThread() : thread_([this] { loop(); }) {}
  mainThread(const mainThread&) = delete;
  mainThread& operator=(const mainThread&) = delete;
  // Work already queued still runs before the join, because the loop leaves only once its queue is
  // empty.
  ~mainThread() {
    {
      std::lock_guard guard(mu_);
      stopped_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  [[nodiscard]] bool current() const { return std::this_thread::get_id() == thread_.get_id(); }
  // Closures handed over and not yet taken.
  [[nodiscard]] std::size_t waiting() {
    std::lock_guard guard(mu_);
    return work_.size();
  }

  Result<> invokeSync(const std::function<void()>& fn) {
    // Queueing from the main thread itself would make it wait for work that only it can run.
    if (current()) {
      fn();
      return {};
    }
    // These live on the caller's stack, which is enough because the caller does not leave before
    // `done` is set.
    std::mutex doneMu;
    std::condition_variable doneCv;
    bool done = false;
    {
      std::lock_guard guard(mu_);
      // Checked under the lock that guards the queue, so after end() no closure can slip in.
      if (gone_) return std::unexpected(Error("main thread unavailable"));
      work_.push_back([&] {
        fn();
        std::lock_guard g(doneMu);
        done = true;
        // Notified while `doneMu` is held: the waiter cannot return and destroy the condition
        // variable before this call is over.
        doneCv.notify_one();
      });
    }
    cv_.notify_one();
    std::unique_lock lock(doneMu);
    doneCv.wait(lock, [&] { return done; });
    return {};
  }
  InvokeSync runner() {
    // The closure refers to this object, so the main thread has to outlive every request given the
    // runner.
    return [this](std::function<void()> fn) { return invokeSync(fn); };
  }
  // From now on nothing more runs there, as after the application's loop has ended.
  void end() {
    std::lock_guard guard(mu_);
    // Only new hand-overs from other threads are refused; the thread itself keeps running until
    // destruction.
    gone_ = true;
  }

 private:
  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return stopped_ || !work_.empty(); });
      // The wait ended with nothing queued, so it was the stop; any remaining work is taken first.
      if (work_.empty()) return;
      auto fn = std::move(work_.front());
      work_.pop_front();
      // Unlocked while the closure runs, so that others can queue work and waiting() can count it
      // in the meantime.
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> work_;
  bool stopped_ = false;
  bool gone_ = false;
  // Declared last, so the mutex, queue and flags exist before the thread starts using them.
  std::thread thread_;
};

// Every call into the runtime's objects, and whether it came on the main thread.
struct journal {
  explicit journal(mainThread& m) : main(m) {}
  void add(std::string call) {
    std::lock_guard guard(mu);
    // Kept apart from `calls`, so take() does not clear it and the fixture can check it at the end
    // of a test.
    if (!main.current()) offMain.push_back(call);
    calls.push_back(std::move(call));
  }
  // The call fails when it is one of `failing`.
  Result<> outcome(const std::string& call) {
    // A failing call is recorded as well. add() takes and releases the mutex itself, so it has to
    // come before the guard here.
    add(call);
    std::lock_guard guard(mu);
    if (failing.contains(call)) return std::unexpected(Error(call + " broke"));
    return {};
  }
  std::vector<std::string> take() {
    std::lock_guard guard(mu);
    // Hands over the calls so far and leaves an empty list, so each check sees only what came
    // after the last one.
    return std::exchange(calls, {});
  }
  mainThread& main;
  std::mutex mu;
  std::vector<std::string> calls;
  std::vector<std::string> offMain;
  std::set<std::string> failing;
};

// Records the call and gives either the value or the injected failure.
template <class T>
Result<T> answer(journal& j, const std::string& call, T value) {
  if (Result<> ok = j.outcome(call); !ok) return std::unexpected(ok.error());
  return value;
}

class fakeStream final : public runtimeStream {
 public:
  fakeStream(journal& j, std::string content) : j_(j), content_(std::move(content)) {}
  // Every runtime object here records its own release, which lets the tests check when, in which
  // order and on which thread it was let go.
  ~fakeStream() override { j_.add("release stream"); }
  Result<readResult> Read(std::span<std::uint8_t> buffer) override {
    if (Result<> ok = j_.outcome("Read"); !ok) return std::unexpected(ok.error());
    // A few bytes at a time, as a stream may give them.
    const std::size_t n = std::min({buffer.size(), content_.size() - at_, std::size_t{3}});
    std::copy_n(content_.data() + at_, n, buffer.data());
    at_ += n;
    // The end is reported together with the last bytes, not by an extra empty read: 18 bytes take
    // six reads of three.
    return readResult{n, at_ == content_.size()};
  }

 private:
  journal& j_;
  std::string content_;
  std::size_t at_ = 0;
};

class fakeIterator final : public runtimeHeaderIterator {
 public:
  fakeIterator(journal& j, std::vector<std::pair<std::string, std::string>> headers)
      : j_(j), headers_(std::move(headers)) {}
  ~fakeIterator() override { j_.add("release iterator"); }
  Result<bool> HasCurrentHeader() override {
    // An empty list says false at once, so a request without headers makes just this one iterator
    // call.
    return answer(j_, "HasCurrentHeader", at_ < headers_.size());
  }
  Result<std::pair<std::string, std::string>> GetCurrentHeader() override {
    return answer(j_, "GetCurrentHeader", headers_[at_]);
  }
  Result<bool> MoveNext() override {
    ++at_;
    return answer(j_, "MoveNext", at_ < headers_.size());
  }

 private:
  journal& j_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::size_t at_ = 0;
};

class fakeRequestHeaders final : public runtimeRequestHeaders {
 public:
  fakeRequestHeaders(journal& j, std::vector<std::pair<std::string, std::string>> headers)
      : j_(j), headers_(std::move(headers)) {}
  ~fakeRequestHeaders() override { j_.add("release request headers"); }
  Result<std::unique_ptr<runtimeHeaderIterator>> GetIterator() override {
    if (Result<> ok = j_.outcome("GetIterator"); !ok) return std::unexpected(ok.error());
    return std::make_unique<fakeIterator>(j_, headers_);
  }

 private:
  journal& j_;
  std::vector<std::pair<std::string, std::string>> headers_;
};

// The defaults describe a plain GET without headers or body; a test names only the fields it
// changes.
struct pageRequest {
  std::string uri = "http://fenro.localhost/app.js";
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> content;
  // A content stream of the test's own, in place of `content`.
  std::function<std::unique_ptr<runtimeStream>()> makeContent;
};

class fakeRequest final : public runtimeRequest {
 public:
  fakeRequest(journal& j, pageRequest page) : j_(j), page_(std::move(page)) {}
  ~fakeRequest() override { j_.add("release request"); }
  Result<std::string> GetUri() override { return answer(j_, "GetUri", page_.uri); }
  Result<std::string> GetMethod() override { return answer(j_, "GetMethod", page_.method); }
  Result<std::unique_ptr<runtimeRequestHeaders>> GetHeaders() override {
    if (Result<> ok = j_.outcome("GetHeaders"); !ok) return std::unexpected(ok.error());
    return std::make_unique<fakeRequestHeaders>(j_, page_.headers);
  }
  Result<std::unique_ptr<runtimeStream>> GetContent() override {
    if (Result<> ok = j_.outcome("GetContent"); !ok) return std::unexpected(ok.error());
    if (page_.makeContent) return page_.makeContent();
    // A null stream with no error stands for a request without content.
    if (!page_.content) return std::unique_ptr<runtimeStream>();
    return std::make_unique<fakeStream>(j_, *page_.content);
  }

 private:
  journal& j_;
  pageRequest page_;
};

class fakeResponseHeaders final : public runtimeResponseHeaders {
 public:
  explicit fakeResponseHeaders(journal& j) : j_(j) {}
  ~fakeResponseHeaders() override { j_.add("release response headers"); }
  Result<> AppendHeader(std::string_view name, std::string_view value) override {
    if (Result<> ok = j_.outcome("AppendHeader"); !ok) return ok;
    // The indented line records the effect and appears only when the call succeeded; status,
    // content and creation follow the same pattern.
    j_.add("  " + std::string(name) + ": " + std::string(value));
    return {};
  }

 private:
  journal& j_;
};

class fakeResponse final : public runtimeResponse {
 public:
  explicit fakeResponse(journal& j) : j_(j) {}
  ~fakeResponse() override { j_.add("release response"); }
  Result<std::unique_ptr<runtimeResponseHeaders>> GetHeaders() override {
    if (Result<> ok = j_.outcome("Resp.GetHeaders"); !ok) return std::unexpected(ok.error());
    return std::make_unique<fakeResponseHeaders>(j_);
  }
  Result<> PutStatusCode(int code) override {
    if (Result<> ok = j_.outcome("PutStatusCode"); !ok) return ok;
    j_.add("  status " + std::to_string(code));
    return {};
  }
  Result<> PutByteContent(std::string_view bytes) override {
    if (Result<> ok = j_.outcome("PutByteContent"); !ok) return ok;
    j_.add("  content '" + std::string(bytes) + "'");
    return {};
  }

 private:
  journal& j_;
};

class fakeDeferral final : public runtimeDeferral {
 public:
  explicit fakeDeferral(journal& j) : j_(j) {}
  ~fakeDeferral() override { j_.add("release deferral"); }
  Result<> Complete() override { return j_.outcome("Complete"); }

 private:
  journal& j_;
};

class fakeArgs final : public runtimeEventArgs {
 public:
  fakeArgs(journal& j, pageRequest page) : j_(j), page_(std::move(page)) {}
  Result<std::unique_ptr<runtimeRequest>> GetRequest() override {
    if (Result<> ok = j_.outcome("GetRequest"); !ok) return std::unexpected(ok.error());
    return std::make_unique<fakeRequest>(j_, page_);
  }
  // The response is not kept, so its release in the journal comes from the request alone.
  Result<> PutResponse(runtimeResponse&) override { return j_.outcome("PutResponse"); }
  Result<std::unique_ptr<runtimeDeferral>> GetDeferral() override {
    if (Result<> ok = j_.outcome("GetDeferral"); !ok) return std::unexpected(ok.error());
    return std::make_unique<fakeDeferral>(j_);
  }

 private:
  journal& j_;
  pageRequest page_;
};

class fakeEnvironment final : public runtimeEnvironment {
 public:
  explicit fakeEnvironment(journal& j) : j_(j) {}
  Result<std::unique_ptr<runtimeResponse>> CreateWebResourceResponse(
      int status, std::string_view reason) override {
    const std::string call =
        "CreateWebResourceResponse " + std::to_string(status) + " " + std::string(reason);
    // The bare name is used for failing, so a test need not spell out the status and the reason.
    if (Result<> ok = j_.outcome("CreateWebResourceResponse"); !ok) {
      return std::unexpected(ok.error());
    }
    j_.add("  " + call);
    return std::make_unique<fakeResponse>(j_);
  }

 private:
  journal& j_;
};

using calls = std::vector<std::string>;

// What NewRequest reads of every request.
const calls readOnEveryRequest = {"GetUri", "GetMethod", "GetHeaders", "GetIterator",
                                  "HasCurrentHeader"};

// Gives each test a main thread and a journal, and makes its requests the way the application
// would. A test drives the request from its own thread, so a runtime call that misses the hop
// lands in `offMain`.
class RequestBridge : public ::testing::Test {
 protected:
  void TearDown() override {
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(journal_.offMain.empty()) << "off the main thread: " << journal_.offMain.front();
  }

  // NewRequest on the main thread, inside the callback; the journal starts afresh.
  Result<std::shared_ptr<Request>> make(pageRequest page = {}) {
    // Optional because the result is made inside the closure and has no value before it.
    std::optional<Result<std::shared_ptr<Request>>> made;
    (void)main_.invokeSync([&] {
      // Both are gone when the callback returns, so a request that went back to them later would
      // be using dead objects.
      fakeEnvironment environment(journal_);
      fakeArgs args(journal_, std::move(page));
      made = NewRequest(environment, args, main_.runner());
    });
    return std::move(*made);
  }
  // For tests about what follows creation: the calls NewRequest made are thrown away, so the
  // journal starts empty.
  std::shared_ptr<Request> made(pageRequest page = {}) {
    Result<std::shared_ptr<Request>> r = make(std::move(page));
    EXPECT_TRUE(r) << r.error().Text();
    (void)journal_.take();
    return r ? *r : nullptr;
  }

  mainThread main_;
  // Holds a reference to `main_`, which is therefore declared before it.
  journal journal_{main_};
};

TEST_F(RequestBridge, ARequestHoldsTheDefaultAnswerAndADeferralAndCopiesTheRest) {
  Result<std::shared_ptr<Request>> r = make({.headers = {{"accept", "*/*"}}});
  ASSERT_TRUE(r);
  // The full order matters: the default answer and the deferral come before anything is copied.
  // The iterator goes before the headers it came from, and the runtime's request is released last.
  EXPECT_EQ(
      journal_.take(),
      (calls{"GetRequest", "CreateWebResourceResponse",
             "  CreateWebResourceResponse 500 Internal Server Error", "PutResponse", "GetDeferral",
             "GetUri", "GetMethod", "GetHeaders", "GetIterator", "HasCurrentHeader",
             "GetCurrentHeader", "MoveNext", "HasCurrentHeader", "release iterator",
             "release request headers", "GetContent", "release request"}));
  EXPECT_EQ(*(*r)->URL(), "http://fenro.localhost/app.js");
  EXPECT_EQ(*(*r)->Method(), "GET");
  EXPECT_EQ(journal_.take(), calls{}) << "the getters never go back to the runtime";
}

// Each failure stops at its own step. A response that already exists is released, and no deferral
// is completed because none was obtained.
TEST_F(RequestBridge, AFailureBeforeTheDeferralIsHeldFailsWithItsStep) {
  const struct {
    const char* failing;
    const char* error;
    calls after;  // the calls from the failing one on
  } cases[] = {
      {"GetRequest", "GetRequest failed: GetRequest broke", {"GetRequest"}},
      {"CreateWebResourceResponse",
       "CreateWebResourceResponse failed: CreateWebResourceResponse broke",
       {"CreateWebResourceResponse", "release request"}},
      {"PutResponse",
       "PutResponse failed: PutResponse broke",
       {"PutResponse", "release response", "release request"}},
      {"GetDeferral",
       "GetDeferral failed: GetDeferral broke",
       {"GetDeferral", "release response", "release request"}},
  };
  for (const auto& c : cases) {
    // Replaces the whole set, so each case breaks exactly one call.
    journal_.failing = {c.failing};
    Result<std::shared_ptr<Request>> r = make();
    ASSERT_FALSE(r) << c.failing;
    EXPECT_EQ(r.error().Text(), c.error);
    calls got = journal_.take();
    // Earlier calls are the same in each case, so the comparison starts at the broken one.
    auto from = std::find(got.begin(), got.end(), c.failing);
    EXPECT_EQ(calls(from, got.end()), c.after) << c.failing;
  }
}

// Names arrive in mixed case and come out canonical, which is also why "if-modified-since" in
// small letters is removed. Of the two "accept" values the later one stays.
TEST_F(RequestBridge, HeadersArriveCanonicalOneValueEachWithoutTheConditionalOnes) {
  auto r = made({.headers = {{"accept", "text/html"},
                             {"X-FENRO-WINDOW-ID", "3"},
                             {"If-None-Match", "\"abc\""},
                             {"if-modified-since", "Sun, 06 Nov 1994 08:49:37 GMT"},
                             {"accept", "*/*"},
                             {"cache-control", "no-cache"}}});
  Result<httpmodel::Header*> header = r->Header();
  ASSERT_TRUE(header);
  httpmodel::Header::Map want{
      {"Accept", {"*/*"}}, {"Cache-Control", {"no-cache"}}, {"X-Fenro-Window-Id", {"3"}}};
  EXPECT_EQ((*header)->All(), want);
}

TEST_F(RequestBridge, AHeaderFailureIsKeptForTheServerAndTheRequestStillMade) {
  for (const char* failing :
       {"GetHeaders", "GetIterator", "HasCurrentHeader", "GetCurrentHeader", "MoveNext"}) {
    // Each step of the header walk breaks in turn; with one header in the list, the loop gets as
    // far as MoveNext.
    journal_.failing = {failing};
    auto r = made({.headers = {{"Accept", "*/*"}}});
    ASSERT_NE(r, nullptr) << failing;
    Result<httpmodel::Header*> header = r->Header();
    ASSERT_FALSE(header) << failing;
    EXPECT_EQ(header.error().Text(), std::string(failing) + " Error: " + failing + " broke");
  }
  // Address and method errors are handed on as they are, without the step name that header errors
  // get.
  journal_.failing = {"GetUri", "GetMethod"};
  auto r = made();
  EXPECT_EQ(r->URL().error().Text(), "GetUri broke");
  EXPECT_EQ(r->Method().error().Text(), "GetMethod broke");
}

TEST_F(RequestBridge, TheBodyIsReadOnTheMainThreadAPieceAtATimeWhenTheServerReadsIt) {
  auto posted = made({.method = "POST", .content = std::string("{\"name\":\"koravel\"}")});
  EXPECT_EQ(journal_.take(), calls{}) << "nothing read before the server asks";
  Result<httpmodel::Body> body = posted->Body();
  ASSERT_TRUE(body);
  EXPECT_EQ(journal_.take(), calls{}) << "nor when it takes the body";
  // One read by the server gathers the whole body, however many small pieces the stream gives.
  EXPECT_EQ(*body->Read(1024), "{\"name\":\"koravel\"}");
  calls reads = journal_.take();
  EXPECT_EQ(reads.back(), "release stream") << "let go once it ended";
  // The text has 18 bytes and the stream gives three a time; the sixth read also reports the end,
  // so there is no seventh.
  EXPECT_EQ(std::count(reads.begin(), reads.end(), "Read"), 6);  // 3 bytes a time
  EXPECT_EQ(*posted->Body()->Read(1024), "") << "a body is read once";
  EXPECT_EQ(journal_.take(), calls{});
  (void)posted->Close();
  // After Close the body cannot be taken at all, although the content had already ended.
  EXPECT_EQ(posted->Body().error().Text(), ErrClosedPipe().Text());

  auto empty = made();
  Result<httpmodel::Body> none = empty->Body();
  ASSERT_TRUE(none) << "no content is no error";
  // A request without content reads as empty even with a limit of zero.
  EXPECT_EQ(*none->Read(0), "");

  // A stream that could not be obtained is reported when the body is taken, not when it is read.
  journal_.failing = {"GetContent"};
  auto unreadable = made({.content = std::string("x")});
  EXPECT_EQ(unreadable->Body().error().Text(), "GetContent broke");

  journal_.failing = {"Read"};
  auto broken = made({.content = std::string("abc")});
  EXPECT_EQ(broken->Body()->Read(10).error().Text(), "Read broke");
  // The second read repeats the remembered error; the stream was already released after the first.
  EXPECT_EQ(broken->Body()->Read(10).error().Text(), "Read broke");

  journal_.failing = {};
  auto unread = made({.content = std::string("never read")});
  (void)journal_.take();
  Result<httpmodel::Body> kept = unread->Body();
  (void)unread->Close();
  // First in the journal, so the body is released before the answer is handed over.
  EXPECT_EQ(journal_.take().front(), "release stream") << "Close lets the body go";
  EXPECT_EQ(kept->Read(10).error().Text(), ErrClosedPipe().Text()) << "even one taken before";
}

// A page's body of `length` bytes, made as it is read: what it handed out is what the process
// took. Its second read waits, with a bound, until something else is waiting for the main
// thread, so that a reader that keeps the main thread between pieces is seen to.
class endlessStream final : public runtimeStream {
 public:
  // Counts what it gives out instead of storing it, so a very large length costs no memory.
  endlessStream(mainThread& main, std::size_t length, conc::Cell<void> firstRead)
      : main_(main), length_(length), firstRead_(std::move(firstRead)) {}
  Result<readResult> Read(std::span<std::uint8_t> buffer) override {
    // Tells the asking thread that the reading has begun; counting first makes this happen once.
    if (++reads == 1) firstRead_.Set();
    if (reads == 2) {
      // Runs on the main thread and holds it until the asker's closure is queued, so that closure
      // is next in line when this read returns. At most 10000 rounds of one millisecond keep a
      // missing asker from hanging the test.
      for (int waited = 0; waited < 10000 && main_.waiting() == 0; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    // The last piece is cut to what is left, so the total ends exactly at `length_`.
    const std::size_t n = std::min(buffer.size(), length_ - handedOut);
    std::fill_n(buffer.data(), n, 'a');
    handedOut += n;
    return readResult{n, handedOut == length_};
  }
  // Written on the main thread only.
  std::size_t handedOut = 0;
  int reads = 0;

 private:
  mainThread& main_;
  std::size_t length_;
  conc::Cell<void> firstRead_;
};

// Two properties at once: a body over its limit is abandoned early, and other work gets its turn
// on the main thread between pieces.
TEST_F(RequestBridge, AHugeBodyIsReadNoFurtherThanItsLimitAndTheMainThreadAnswersMeanwhile) {
  // A part's limit: reading up to a whole call's 64 MiB one piece per hop only takes longer.
  constexpr std::size_t limit = std::size_t{1} << 20;
  conc::Cell<void> firstRead;
  // The request owns the stream and this only looks at it. It stays valid until Close because the
  // read stops at about 1 MiB of 768 and the stream never reaches its end.
  endlessStream* given = nullptr;
  std::shared_ptr<Request> request = made({.method = "POST", .makeContent = [&] {
                                             auto stream = std::make_unique<endlessStream>(
                                                 main_, std::size_t{768} << 20, firstRead);
                                             given = stream.get();
                                             return stream;
                                           }});
  ASSERT_NE(given, nullptr);
  endlessStream& page = *given;

  // Another task asks the main thread for something once the reading has begun.
  std::optional<std::size_t> readWhenAnswered;
  // A third thread is needed: the test's own thread is busy reading, and the main thread serves
  // the pieces.
  std::thread asker([&] {
    ASSERT_TRUE(firstRead.WaitFor(std::chrono::seconds(10)));
    // `handedOut` is read on the main thread, where it is written, so it needs no lock.
    ASSERT_TRUE(main_.invokeSync([&] { readWhenAnswered = page.handedOut; }));
  });
  Result<std::string> body = request->Body()->Read(limit);
  // Joined before the checks, so `readWhenAnswered` is settled and no thread is left running if
  // one of them fails.
  asker.join();
  ASSERT_FALSE(body);
  EXPECT_TRUE(errs::Is(body.error(), httpmodel::ErrBodyTooLarge()));
  (void)main_.invokeSync([&] {
    // The margin of one byte and one piece is far below 768 MiB, so reading on to the end would
    // fail here.
    EXPECT_LE(page.handedOut, limit + 1 + httpmodel::bodyPieceSize)
        << "no more than the limit and one piece";
    ASSERT_TRUE(readWhenAnswered);
    // Had the whole body been read in one hop, the answer would have seen a count at or past the
    // limit.
    EXPECT_LT(*readWhenAnswered, limit) << "answered between pieces, not after the body";
  });
  (void)request->Close();
}

// The answer a handler writes, as the runtime receives it.
struct answerCase {
  const char* name;
  std::function<void(ResponseWriter&)> write;
  // Expected journal lines, two for each header: the call and its indented effect.
  calls appended;  // the response's headers
  int status;
  std::string content;
  // Empty when Finish is expected to succeed.
  std::string error;
};

// Each case writes through the server's side and compares every runtime call that follows, from
// the headers to the release of the deferral.
TEST_F(RequestBridge, TheAnswerIsHandedOverWholeOnceFinished) {
  const answerCase cases[] = {
      {"nothing written", [](ResponseWriter&) {}, {}, 501, "", ""},
      {"a body without a status",
       [](ResponseWriter& w) {
         w.Write("ab");
         w.Write("cd");
       },
       {},
       200,
       "abcd",
       ""},
      {"the first status wins",
       [](ResponseWriter& w) {
         w.WriteHeader(404);
         w.WriteHeader(200);
         w.Write("gone");
       },
       {},
       404,
       "gone",
       ""},
      {"a header of two values",
       [](ResponseWriter& w) {
         w.Headers().Add("Cache-Control", "no-store");
         w.Headers().Add("cache-control", "private");
         w.Headers().Set("Content-Type", "text/plain");
         w.WriteHeader(200);
       },
       {"AppendHeader", "  Cache-Control: no-store,private", "AppendHeader",
        "  Content-Type: text/plain"},
       200,
       "",
       ""},
      {"not modified",
       [](ResponseWriter& w) { w.WriteHeader(304); },
       {},
       500,
       "",
       "a 304 answer would leave the page's request waiting for ever; it was sent as 500"},
  };
  for (const auto& c : cases) {
    auto r = made();
    ResponseWriter& w = r->Response();
    c.write(w);
    // Nothing the handler wrote has reached the runtime before this line, so all the calls
    // compared below come from this one step.
    Result<> finished = w.Finish();
    EXPECT_EQ(finished ? std::string() : finished.error().Text(), c.error) << c.name;
    calls want = {"Resp.GetHeaders"};
    want.insert(want.end(), c.appended.begin(), c.appended.end());
    // The same tail for every case: headers released, status, content, response released, and only
    // then the deferral completed.
    want.insert(want.end(), {"release response headers", "PutStatusCode",
                             "  status " + std::to_string(c.status), "PutByteContent",
                             "  content '" + c.content + "'", "release response", "Complete",
                             "release deferral"});
    EXPECT_EQ(journal_.take(), want) << c.name;
    // A finished answer takes nothing more and says so with a count of zero.
    EXPECT_EQ(w.Write("late"), 0u) << c.name;
    // Success even in the 304 case, whose first Finish failed: that error is reported once and not
    // repeated.
    EXPECT_TRUE(w.Finish()) << c.name;
    EXPECT_TRUE(r->Close()) << c.name;
    EXPECT_EQ(journal_.take(), calls{}) << c.name << ": finished once";
  }
}

// The server never asks for the writer; Close creates it, and the page still gets an answer.
TEST_F(RequestBridge, CloseFinishesAnAnswerNobodyFinished) {
  auto r = made();
  EXPECT_TRUE(r->Close());
  calls got = journal_.take();
  EXPECT_NE(std::find(got.begin(), got.end(), "  status 501"), got.end());
  EXPECT_EQ(got.back(), "release deferral");
  // The writer keeps its status after the hand-over, so the code can still be read.
  EXPECT_EQ(r->Response().Code(), 501);
}

// Whatever breaks, the later steps are still tried and the page is let go. Several errors come
// back one per line, in the order they happened.
TEST_F(RequestBridge, FailuresWhileHandingOverAreCollectedAndTheDeferralStillCompletes) {
  const struct {
    std::set<std::string> failing;
    const char* error;
  } cases[] = {
      {{"PutStatusCode"}, "Resp.PutStatusCode failed: PutStatusCode broke"},
      {{"Resp.GetHeaders", "PutByteContent", "Complete"},
       "Resp.GetHeaders failed: Resp.GetHeaders broke\n"
       "Resp.PutByteContent failed: PutByteContent broke\n"
       "Resp.finishResponse failed: Complete broke"},
      {{"AppendHeader"},
       "Resp.AppendHeader failed: AppendHeader broke\nResp.AppendHeader failed: AppendHeader "
       "broke"},
  };
  for (const auto& c : cases) {
    auto r = made();
    // Two headers, so that a failing AppendHeader shows up twice: the second is tried after the
    // first broke.
    r->Response().Headers().Set("A", "1");
    r->Response().Headers().Set("B", "2");
    // Set only after the request exists, so creation succeeds and just the hand-over breaks.
    journal_.failing = c.failing;
    Result<> closed = r->Close();
    // Cleared at once, so that the next case can create its request.
    journal_.failing = {};
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().Text(), c.error);
    calls got = journal_.take();
    EXPECT_NE(std::find(got.begin(), got.end(), "Complete"), got.end());
    EXPECT_EQ(got.back(), "release deferral");
    // Close keeps its own result, unlike Finish, which reports success the second time.
    EXPECT_EQ(r->Close().error().Text(), c.error) << "a second Close answers the same";
  }
}

TEST_F(RequestBridge, ARequestDroppedUnclosedLetsThePageGoWithTheDefaultAnswer) {
  // The request is made on the test's thread and moved into the closure, so its last reference
  // goes on a thread that is not the main one. TearDown then proves that the releases hopped over.
  std::thread([r = made({.content = std::string("x")})]() mutable { r.reset(); }).join();
  EXPECT_EQ(journal_.take(),
            (calls{"release stream", "release response", "Complete", "release deferral"}));

  auto late = made();
  // From here the hop fails, and the destructor has to run the release itself.
  main_.end();
  late.reset();  // the loop is gone: released where it is
  // These calls are off the main thread by design, so they are cleared before TearDown checks for
  // such calls.
  journal_.offMain.clear();
  EXPECT_EQ(journal_.take(), (calls{"release response", "Complete", "release deferral"}));
}

TEST_F(RequestBridge, AFinishFromAnotherTaskWaitsForTheMainThread) {
  auto r = made();
  // Finish returns only after the main thread has done the hand-over, so once this thread is
  // joined the journal is complete.
  std::thread([&] {
    r->Response().Write("from a task");
    EXPECT_TRUE(r->Response().Finish());
  }).join();
  calls got = journal_.take();
  // No status was written, so the first Write settled on 200 and the text went over in one piece.
  EXPECT_NE(std::find(got.begin(), got.end(), "  content 'from a task'"), got.end());
  EXPECT_EQ(got.back(), "release deferral");
}

}  // namespace
}  // namespace fenro::internal::assetserver::webview
