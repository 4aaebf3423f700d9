// The asset server's serving of page requests: the request read and built, its answer, its close,
// on a task of its own for each or by a fixed number of workers.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "framework/internal/assetserver/asset_server.hpp"
#include "framework/internal/assetserver/asset_testing.hpp"
#include "framework/internal/testsupport/eventually.hpp"

namespace fenro::internal::assetserver {
namespace {

using internal::testsupport::eventually;
using testing::attrText;
using testing::logRecorder;

// What reached a request's writer, as the bridge's buffered writer keeps it.
class keptResponse final : public ResponseWriter {
 public:
  httpmodel::Header& Headers() override { return header_; }
  // The first status wins. A later call returns before it touches `code_` or `sent_`, so `sent()`
  // keeps the headers as they stood at that moment and anything set through `Headers()` afterwards
  // does not show in it.
  void WriteHeader(int status) override {
    std::lock_guard guard(mu_);
    if (code_ != 0) return;
    code_ = status;
    sent_ = header_;
  }
  std::size_t Write(std::string_view data) override {
    // A body without a status implies 200. This comes before the guard because `Code()` and
    // `WriteHeader()` each lock `mu_` themselves, and a `std::mutex` must not be locked twice by
    // one thread.
    if (Code() == 0) WriteHeader(200);
    std::lock_guard guard(mu_);
    body_ += data;
    return data.size();
  }
  [[nodiscard]] int Code() const override {
    std::lock_guard guard(mu_);
    return code_;
  }
  Result<> Finish() override {
    std::lock_guard guard(mu_);
    // Only counts, so `pageRequest::Close` can note whether the answer was finished before the
    // request was closed.
    ++finishes_;
    return {};
  }
  [[nodiscard]] std::string body() const {
    std::lock_guard guard(mu_);
    return body_;
  }
  [[nodiscard]] httpmodel::Header sent() const {
    std::lock_guard guard(mu_);
    return sent_;
  }
  [[nodiscard]] int finishes() const {
    std::lock_guard guard(mu_);
    return finishes_;
  }

 private:
  // Mutable so that the const getters can lock it: the serving task writes while the test's thread
  // reads, which is also why the getters return copies.
  mutable std::mutex mu_;
  httpmodel::Header header_;
  httpmodel::Header sent_;
  int code_ = 0;
  std::string body_;
  int finishes_ = 0;
};

// A page's body as a stream, counting the bytes read from it.
class pageStream final : public httpmodel::BodySource {
 public:
  explicit pageStream(std::string bytes) : bytes_(std::move(bytes)) {}
  Result<std::size_t> Read(std::span<char> buffer) override {
    // Never more than what is left: of "posted" (6 bytes) a 4-byte buffer gets 4, then 2, and
    // every later read gets 0.
    const std::size_t n = std::min(buffer.size(), bytes_.size() - read.load());
    std::copy_n(bytes_.data() + read.load(), n, buffer.data());
    read.fetch_add(n);
    return n;
  }
  // Atomic because the test looks at it from another thread than the one that serves. It is both
  // the position in `bytes_` and the proof of whether the body was touched at all.
  std::atomic<std::size_t> read{0};

 private:
  std::string bytes_;
};

// A page's request with what each getter answers.
class pageRequest final : public Request {
 public:
  explicit pageRequest(std::string url = "http://fenro.localhost/page?x=1")
      : url_(std::move(url)) {}

  Result<httpmodel::Body> Body() override {
    // An error in `body_` comes before everything else, then a `stream` if one is set, and only
    // then the text of `body_`, whose length is known up front.
    if (!body_) return std::unexpected(body_.error());
    if (stream) return httpmodel::Body(stream);
    return httpmodel::Body(*body_);
  }
  Result<> Close() override {
    closes.fetch_add(1);
    finishedAtClose.store(response.finishes());
    return closeResult;
  }
  Result<httpmodel::Header*> Header() override {
    if (!header_) return std::unexpected(header_.error());
    // Points into this request, so the pointer is good only as long as the request lives and
    // `header_` is not replaced.
    return &*header_;
  }
  Result<std::string> Method() override { return method_; }
  ResponseWriter& Response() override { return response; }
  Result<std::string> URL() override { return url_; }
  [[nodiscard]] std::optional<conc::Context> Context() const override { return context; }

  Result<std::string> url_;
  Result<std::string> method_ = std::string("GET");
  Result<httpmodel::Header> header_ = httpmodel::Header();
  Result<std::string> body_ = std::string();
  // A body of unknown length, read as the page sends it, in place of `body_`.
  std::shared_ptr<httpmodel::BodySource> stream;
  // Empty means the page's request brings no context of its own.
  std::optional<conc::Context> context;
  Result<> closeResult;
  keptResponse response;
  std::atomic<int> closes{0};
  // The value of `finishes()` when `Close` ran: 1 when the answer was finished first, 0 when that
  // was left to `Close`, and -1 as long as `Close` has not run.
  std::atomic<int> finishedAtClose{-1};
};

// With no recorder the server gets a default `Logger`. Tests that look at log records pass their
// own recorder and search it afterwards.
std::shared_ptr<AssetServer> serverWith(httpmodel::Handler handler,
                                        const std::shared_ptr<logRecorder>& log = nullptr) {
  return *NewAssetServer(
      {.Handler = std::move(handler), .Logger = log ? log->logger() : logging::Logger()});
}

// Serving goes on after `ServeWebViewRequest` has returned, so tests wait here for the first
// `Close` before they look at the response.
bool served(const pageRequest& request) {
  return eventually([&] { return request.closes.load() > 0; });
}

// For requests that must be refused before the handler: if it runs after all, the failure is
// recorded against the running test.
httpmodel::Handler neverCalled() {
  return [](httpmodel::ResponseWriter&, const httpmodel::Request&) {
    ADD_FAILURE() << "the handler ran for a request that cannot be served";
  };
}

// Each case spoils one getter and expects a prefix naming the part that failed, then the error's
// text and a line end. The method "G T" is read without error and refused only when the request is
// built, hence its other prefix, `HTTP-Request`. The logged details hold the path and query, and
// are empty only where the address itself could not be read.
TEST(ServeWebViewRequest, ARequestThatCannotBeReadIsAnswered500WithTheReason) {
  const Error boom("boom");
  const struct {
    const char* name;
    std::function<void(pageRequest&)> spoil;
    const char* body;
    const char* details;
  } cases[] = {
      {"address", [&](pageRequest& r) { r.url_ = std::unexpected(boom); }, "URL: boom\n", ""},
      {"method", [&](pageRequest& r) { r.method_ = std::unexpected(boom); }, "HTTP-Method: boom\n",
       "/page?x=1"},
      {"headers", [&](pageRequest& r) { r.header_ = std::unexpected(boom); }, "HTTP-Header: boom\n",
       "/page?x=1"},
      {"body", [&](pageRequest& r) { r.body_ = std::unexpected(boom); }, "HTTP-Body: boom\n",
       "/page?x=1"},
      {"method that is no token", [](pageRequest& r) { r.method_ = std::string("G T"); },
       "HTTP-Request: invalid method \"G T\"\n", "/page?x=1"},
  };
  for (const auto& c : cases) {
    // A new recorder and server for each case, so that `find` cannot match a record left by an
    // earlier one.
    auto log = std::make_shared<logRecorder>();
    auto server = serverWith(neverCalled(), log);
    auto request = std::make_shared<pageRequest>();
    c.spoil(*request);
    server->ServeWebViewRequest(request);
    ASSERT_TRUE(served(*request)) << c.name;
    EXPECT_EQ(request->response.Code(), 500) << c.name;
    EXPECT_EQ(request->response.body(), c.body) << c.name;
    // The type and the nosniff header belong to the error answer; no handler ran that could have
    // set them.
    EXPECT_EQ(request->response.sent().Get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(request->response.sent().Get("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(request->closes.load(), 1) << c.name;
    EXPECT_EQ(request->finishedAtClose.load(), 1) << c.name << ": finished before it was closed";
    std::optional<logging::Record> logged =
        log->find("Error processing request (HttpResponse=500)");
    ASSERT_TRUE(logged) << c.name;
    EXPECT_EQ(attrText(*logged, "details"), c.details) << c.name;
  }
  // An address that does not parse: the error of the reader, whatever its words.
  auto server = serverWith(neverCalled());
  // The bracket of the IPv6 host is never closed. `URL()` still returns the text, so the failure
  // comes from building the request, and only the prefix is compared.
  auto request = std::make_shared<pageRequest>("http://[::1/");
  server->ServeWebViewRequest(request);
  ASSERT_TRUE(served(*request));
  EXPECT_EQ(request->response.Code(), 500);
  EXPECT_TRUE(request->response.body().starts_with("HTTP-Request: ")) << request->response.body();
}

// Three requests go through one handler: a body of known length, a streamed body and no body. Each
// carries a Content-Length that the handler must not see.
TEST(ServeWebViewRequest, HandlersSeeThePathQueryHeadersAndTheBodysOwnLength) {
  struct seen {
    std::string url, method, body, length, window, host, ifNoneMatch;
    bool live = false;
  };
  // Shared with the handler, which overwrites the whole record on every request. It is read only
  // after `served`, when the handler is done with it.
  auto got = std::make_shared<seen>();
  auto server = serverWith([got](httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
    *got = {r.URL,
            r.Method,
            r.Body.Read(1024).value_or("unreadable"),
            r.Headers.Get("Content-Length"),
            r.Headers.Get("X-Fenro-Window-Id"),
            r.Headers.Get("Host"),
            r.Headers.Get("If-None-Match"),
            !r.Context.Err()};
    // No type is set, so the text/plain expected below has to come from looking at these bytes.
    w.Write(std::string(100, 'a'));
  });
  // Scheme, host, port and fragment are cut off, which leaves "/api/save?draft=1" for the handler.
  auto post = std::make_shared<pageRequest>("http://fenro.localhost:8080/api/save?draft=1#top");
  post->method_ = std::string("POST");
  httpmodel::Header h;
  // Set in lower case and read by the handler as "X-Fenro-Window-Id", so the lookup must not
  // depend on case.
  h.Set("x-fenro-window-id", "7");
  h.Set("Content-Length", "999");
  post->header_ = h;
  post->body_ = std::string("{\"a\":1}");
  server->ServeWebViewRequest(post);
  ASSERT_TRUE(served(*post));
  EXPECT_EQ(got->url, "/api/save?draft=1");
  EXPECT_EQ(got->method, "POST");
  EXPECT_EQ(got->body, "{\"a\":1}");
  EXPECT_EQ(got->length, "7") << "the body's own length, not the page's claim";
  EXPECT_EQ(got->window, "7");
  EXPECT_TRUE(got->live);
  EXPECT_EQ(post->response.Code(), 200);
  EXPECT_EQ(post->response.sent().Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(post->response.body(), std::string(100, 'a'));

  // The same false claim of 999, now with a stream. There is no length to put in its place, so the
  // header has to be gone rather than corrected.
  auto streamed = std::make_shared<pageRequest>("http://fenro.localhost/api/save");
  streamed->method_ = std::string("POST");
  h = httpmodel::Header();
  h.Set("Content-Length", "999");
  streamed->header_ = h;
  streamed->stream = std::make_shared<pageStream>("{\"b\":2}");
  server->ServeWebViewRequest(streamed);
  ASSERT_TRUE(served(*streamed));
  EXPECT_EQ(got->body, "{\"b\":2}");
  EXPECT_EQ(got->length, "") << "a length known only once read is not the page's claim";

  // An address without a path gives an empty URL, not "/". The claim "abc" is not even a number
  // and is dropped like the others.
  auto get = std::make_shared<pageRequest>("http://fenro.localhost");
  h = httpmodel::Header();
  h.Set("Content-Length", "abc");
  get->header_ = h;
  server->ServeWebViewRequest(get);
  ASSERT_TRUE(served(*get));
  EXPECT_EQ(got->url, "");
  EXPECT_EQ(got->length, "") << "no body, no length";
}

// A handler that returns without a status or a body gets 501 from the server, not an empty 200.
TEST(ServeWebViewRequest, AHandlerThatWritesNothingAnswersNotImplemented) {
  auto server = serverWith([](httpmodel::ResponseWriter&, const httpmodel::Request&) {});
  auto request = std::make_shared<pageRequest>("http://fenro.localhost/quiet");
  server->ServeWebViewRequest(request);
  ASSERT_TRUE(served(*request));
  EXPECT_EQ(request->response.Code(), 501);
  EXPECT_EQ(request->response.body(), "");
}

TEST(ServeWebViewRequest, OutputAfterThePageGaveUpIsDroppedAndTheRequestStillCloses) {
  auto [ctx, cancel] = conc::WithCancel(conc::Background());
  std::atomic<bool> sawEnd{false};
  auto server =
      serverWith([&, cancel = cancel](httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
        // Setting a type lets "before " go out at once. Bytes without a type are held back until
        // there are 512 of them, and these seven would still be waiting when the context ends.
        w.Headers().Set("Content-Type", "text/plain");
        w.Write("before ");
        cancel();  // the page aborts while the handler works
        // The handler's context follows the one given by the page, so the end is visible as soon
        // as `cancel` returns.
        sawEnd.store(r.Context.Err().has_value());
        w.Write("after");
      });
  auto request = std::make_shared<pageRequest>();
  request->context = ctx;
  server->ServeWebViewRequest(request);
  ASSERT_TRUE(served(*request));
  EXPECT_TRUE(sawEnd.load());
  EXPECT_EQ(request->response.body(), "before ");
  EXPECT_EQ(request->finishedAtClose.load(), 0) << "Close finishes what was dropped";
}

TEST(ServeWebViewRequest, TheContextEndsWhenServingEndsAndACloseErrorIsLogged) {
  auto log = std::make_shared<logRecorder>();
  std::mutex mu;
  // A copy of the handler's context, kept past the handler's return to see whether the server ends
  // it. The handler runs on another task, hence the mutex.
  std::optional<conc::Context> during;
  auto server = serverWith(
      [&](httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
        std::lock_guard guard(mu);
        during = r.Context;
        w.Write("x");
      },
      log);
  auto request = std::make_shared<pageRequest>();
  request->closeResult = std::unexpected(Error("deferral gone"));
  server->ServeWebViewRequest(request);
  ASSERT_TRUE(served(*request));
  // A second wait is needed: `served` turns true inside `Close`, while the error can be logged
  // only after `Close` has returned it.
  ASSERT_TRUE(eventually([&] { return log->find("Unable to call close for request for uri."); }));
  std::lock_guard guard(mu);
  ASSERT_TRUE(during);
  // The request brought no context, so this end can only come from the server itself.
  EXPECT_TRUE(during->Err()) << "cancelled once the request was served";
  auto logged = *log->find("Unable to call close for request for uri.");
  EXPECT_EQ(attrText(logged, "uri"), "http://fenro.localhost/page?x=1");
  EXPECT_EQ(attrText(logged, "error"), "deferral gone");
}

// The comparison covers the port, so "fenro.localhost:81" is refused. A Host header goes before
// the address's own host, and the `fenro:` address passes although its host is "other".
TEST(ServeWebViewRequest, TheExpectedHostIsCheckedWhenOneIsSet) {
  const struct {
    const char* url;
    const char* hostHeader;
    int code;
    const char* body;
  } cases[] = {
      {"http://fenro.localhost/a", "", 200, "ok"},
      {"http://other.localhost/a", "", 500,
       "expected host 'fenro.localhost' in request, but was 'other.localhost'\n"},
      {"http://fenro.localhost:81/a", "", 500,
       "expected host 'fenro.localhost' in request, but was 'fenro.localhost:81'\n"},
      {"http://other.localhost/a", "fenro.localhost", 200, "ok"},  // the Host header counts
      {"fenro://other/a", "", 200, "ok"},
  };
  for (const auto& c : cases) {
    auto server =
        serverWith([](httpmodel::ResponseWriter& w, const httpmodel::Request&) { w.Write("ok"); });
    server->SetExpectedWebViewHost("fenro.localhost");
    auto request = std::make_shared<pageRequest>(c.url);
    // A stream instead of a text because it counts its reads: neither the host check nor a refusal
    // may consume the body.
    auto body = std::make_shared<pageStream>("posted");
    request->stream = body;
    // Empty means that no Host header is set at all, not one with an empty value.
    if (*c.hostHeader != '\0') {
      httpmodel::Header h;
      h.Set("Host", c.hostHeader);
      request->header_ = h;
    }
    server->ServeWebViewRequest(request);
    ASSERT_TRUE(served(*request)) << c.url;
    EXPECT_EQ(request->response.Code(), c.code) << c.url;
    EXPECT_EQ(request->response.body(), c.body) << c.url;
    EXPECT_EQ(body->read.load(), 0u) << c.url << ": the body is the handler's to read";
  }
}

// Handlers that wait until released, counting how many wait at once.
class gate {
 public:
  // The handler keeps a pointer to this gate, so the gate must outlive every run of it.
  httpmodel::Handler handler() {
    return [this](httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
      std::unique_lock lock(mu_);
      order_.push_back(r.URL);
      // Counted on entry, before the wait. `most_` therefore keeps the highest number that were
      // inside together, even after they have left.
      most_ = std::max(most_, ++inside_);
      // Waiting releases `mu_`, which lets other handlers enter and be counted. Once `open_` is
      // set, later arrivals pass straight through.
      cv_.wait(lock, [this] { return open_; });
      --inside_;
      w.Write("done");
    };
  }
  void open() {
    std::lock_guard guard(mu_);
    open_ = true;
    // All of them, since any number of handlers may be waiting on the one condition.
    cv_.notify_all();
  }
  int inside() {
    std::lock_guard guard(mu_);
    return inside_;
  }
  int most() {
    std::lock_guard guard(mu_);
    return most_;
  }
  std::vector<std::string> order() {
    std::lock_guard guard(mu_);
    return order_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  int inside_ = 0;
  int most_ = 0;
  std::vector<std::string> order_;
};

TEST(ServeWebViewRequest, EachRequestIsServedOnATaskOfItsOwn) {
  // Declared before the server, and so destroyed after it, because the server's handler points at
  // it.
  gate g;
  auto server = serverWith(g.handler());
  std::vector<std::shared_ptr<pageRequest>> requests;
  for (int i = 0; i < 12; ++i) {
    requests.push_back(
        std::make_shared<pageRequest>("http://fenro.localhost/" + std::to_string(i)));
    server->ServeWebViewRequest(requests.back());  // returns while its handler waits
  }
  // No handler returns before `open`, so 12 inside means 12 tasks. The check does not end the test
  // on failure, so the gate is still opened and the waiting handlers are let go.
  EXPECT_TRUE(eventually([&] { return g.inside() == 12; })) << "all at once";
  g.open();
  for (const auto& r : requests) {
    ASSERT_TRUE(served(*r));
    EXPECT_EQ(r->response.body(), "done");
  }
}

TEST(ServeWebViewRequest, WithWorkersNoMoreThanThatManyServeAtOnceOldestFirst) {
  gate g;
  auto server = serverWith(g.handler());
  // Set before the first request, so that all ten go through the two workers.
  server->SetDispatchWorkers(2);
  std::vector<std::shared_ptr<pageRequest>> requests;
  for (int i = 0; i < 10; ++i) {
    requests.push_back(
        std::make_shared<pageRequest>("http://fenro.localhost/" + std::to_string(i)));
    server->ServeWebViewRequest(requests.back());  // never waits for a worker
  }
  ASSERT_TRUE(eventually([&] { return g.inside() == 2; }));
  const std::vector<std::string> first = g.order();
  EXPECT_EQ(first.size(), 2u);
  // The two workers race to the gate, so either may be first; what counts is that nothing newer
  // than "/1" got in.
  for (const std::string& url : first) EXPECT_TRUE(url == "/0" || url == "/1") << url;
  EXPECT_EQ(requests[9]->closes.load(), 0);
  g.open();
  for (const auto& r : requests) ASSERT_TRUE(served(*r));
  // The eight that were queued have passed the open gate by now, and still never more than two
  // were inside.
  EXPECT_EQ(g.most(), 2);
}

}  // namespace
}  // namespace fenro::internal::assetserver
