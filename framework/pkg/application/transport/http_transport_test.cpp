/*
 * Checks the transport from the outside: requests are built in memory, passed to its handler and
 * read back from a recorder. The fixture starts a transport on a test application with one bound
 * service and puts a next handler behind it that echoes the path, so a reply shows who gave it.
 * Most cases go through serve or part, which shrink a response to its code, content type and body.
 * Tests that need other timing, or a transport not yet started, make their own.
 */
#include "framework/pkg/application/transport/http_transport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/application/bindings/bound_services_testing.hpp"
#include "framework/pkg/application/testing/runtime_call_testing.hpp"

namespace fenro::application {
namespace {

namespace httpmodel = internal::httpmodel;
using internal::testsupport::eventually;

// What a request was answered with, in one line a table can hold.
struct reply {
  int code = 0;
  std::string type;
  std::string body;
  // Compares all three fields, so a right body under a wrong content type still fails.
  friend bool operator==(const reply&, const reply&) = default;
};
// Lets the test library print a readable reply when a comparison fails.
std::ostream& operator<<(std::ostream& out, const reply& r) {
  return out << r.code << " [" << r.type << "] " << r.body;
}

struct header {
  std::string name;
  std::string value;
};

// The transport is already started when a test body begins. Each test gets a new fixture, so no
// unfinished set carries over from one to the next.
class HTTPTransportTest : public ::testing::Test {
 protected:
  HTTPTransportTest() : calls_(withServices()) {
    EXPECT_TRUE(transport_->Start(conc::Background(), calls_.processor()));
    handler_ =
        transport_->Handler()([this](httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
          // Sets no content type, so a request passed on shows as 200 with an empty type and "next
          // " before its path.
          w.Write("next " + r.Path());
        });
  }

  // Static because the constructor calls it while the members are still being initialised.
  static Options withServices() {
    Options options;
    options.Services = {Service::New(std::make_shared<bindingstest::greeter>())};
    return options;
  }

  // Sends one request through the handler with a recorder of its own. It keeps only the content
  // type of the headers; a test that looks at others builds its request by hand.
  reply serve(std::string url, std::string body = {}, std::vector<header> headers = {},
              std::string method = "POST") {
    httpmodel::Request r{
        .Method = std::move(method), .URL = std::move(url), .Body = std::move(body)};
    for (auto& h : headers) r.Headers.Set(h.name, std::move(h.value));
    httpmodel::ResponseRecorder w;
    handler_(w, r);
    return {w.Code(), w.SentHeaders().Get("Content-Type"), w.Body()};
  }
  // One part of the set "set" of `total` parts.
  reply part(int index, int total, std::string body, std::vector<header> more = {}) {
    // The id is fixed, so successive calls within a test add to the same set. Extra headers come
    // from the caller because only the part that completes a set needs to name a window.
    more.push_back({"x-fenro-chunk-id", "set"});
    more.push_back({"x-fenro-chunk-index", std::to_string(index)});
    more.push_back({"x-fenro-chunk-total", std::to_string(total)});
    return serve("/fenro/runtime", std::move(body), std::move(more));
  }

  // Declared before the transport and so destroyed after it: the transport keeps a bare pointer to
  // this application's processor and must go first.
  testing::runtimeCallApp calls_;
  std::shared_ptr<HTTPTransport> transport_ = NewHTTPTransport({HTTPTransportWithLogger({})});
  httpmodel::Handler handler_;
};

// Object 6 with method 18 answers with the name of the window it reaches, so a call sent with this
// header is expected to return "main".
const header fromMain{"x-fenro-window-name", "main"};

// An array nested `depth` deep.
std::string nested(std::size_t depth) {
  // nested(2) is "[[]]". Placed in a body's args, the surrounding object adds one level: 63 makes
  // 64 in all and is accepted, 64 makes 65 and is refused.
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST_F(HTTPTransportTest, OnlyTheExactRuntimePathIsAnsweredAndTheRestGoesOn) {
  // The named window has to exist for the call to succeed; a name without one is answered with
  // "not found".
  auto main = calls_.window("main");
  for (std::string method : {"GET", "POST", "PUT", "DELETE"}) {
    // A full URL with a query: only its path is compared with the runtime path, and the HTTP
    // method plays no part.
    EXPECT_EQ(
        serve("http://fenro.localhost/fenro/runtime?object=6&method=18", "", {fromMain}, method),
        (reply{200, "text/plain", "main"}))
        << method;
  }
  // Near misses, each sent with a body that would be a valid call. The echoed path proves that the
  // next handler got the request.
  for (std::string path :
       {"/fenro/runtime/", "/fenro/runtimes", "/fenro/runtime/x", "/fenro/", "/"}) {
    EXPECT_EQ(serve(path, R"({"object":6,"method":18})"), (reply{200, "", "next " + path})) << path;
  }
}

TEST_F(HTTPTransportTest, ACallComesFromTheBodyElseTheQueryAndItsResultIsAnsweredByType) {
  auto main = calls_.window("main");
  // An unfinished piece of JSON that stops inside the method name; a case appends the name, the
  // closing quote, the arguments and the closing braces.
  const std::string greet =
      R"({"call-id":"g","methodName":"fenro.application.bindingstest.greeter.)";
  struct callCase {
    std::string url;
    std::string body;
    reply want;
  };
  // The expected type follows the answer: plain text for a string, JSON for anything else. Where
  // the query gives object twice, 6 and then 2, the answer "main" shows that the first one counts.
  const std::vector<callCase> cases = {
      // Keys without regard to case, other keys ignored.
      {"/fenro/runtime", R"({"OBJECT":6,"Method":18,"extra":[1]})", {200, "text/plain", "main"}},
      {"/fenro/runtime", R"({"object":6,"method":13})", {200, "application/json", "false"}},
      // No value is an empty object.
      {"/fenro/runtime", R"({"object":6,"method":1})", {200, "application/json", "{}"}},
      {"/fenro/runtime",
       R"({"object":0,"method":0,"args":)" + greet + R"(Both","args":[]}})",
       {200, "application/json", R"([1,"one"])"}},
      // A body wins over the query.
      {"/fenro/runtime?object=6&method=13",
       R"({"object":6,"method":18})",
       {200, "text/plain", "main"}},
      {"/fenro/runtime?object=6&method=18&object=2", "", {200, "text/plain", "main"}},
      {"/fenro/runtime",
       R"({"object":6,"method":18,"args":)" + nested(63) + "}",
       {200, "text/plain", "main"}},
      // Query arguments that do not decode count as none.
      {"/fenro/runtime?object=6&method=18&args=" + nested(64), "", {200, "text/plain", "main"}},
      {"/fenro/runtime?object=6&method=18&args=%7B", "", {200, "text/plain", "main"}},
      {"/fenro/runtime?method=0&object=0&args=" +
           std::string(R"(%7B%22call-id%22%3A%22q%22%2C%22methodName%22%3A%22fenro.application.)"
                       R"(bindingstest.greeter.Greet%22%2C%22args%22%3A%5B%22Ann%22%5D%7D)"),
       "",
       {200, "text/plain", "Hello Ann"}},
  };
  // The window name goes with every case, also with those that call a bound method.
  for (const auto& c : cases)
    EXPECT_EQ(serve(c.url, c.body, {fromMain}), c.want) << c.url << " " << c.body;
}

TEST_F(HTTPTransportTest, EveryFailureIsA422WithTheErrorsText) {
  auto main = calls_.window("main");
  struct failCase {
    std::string url;
    std::string body;
    std::vector<header> headers;
    // Only the start of the expected body, since a parser's own message may follow it.
    std::string want;
  };
  // The cases without an object or a method send no window header: runCall refuses them before it
  // looks at the window. A null method counts as missing, and so does an object in the query that
  // is not a number. The id 4294967296 is one more than 32 bits hold.
  const std::vector<failCase> cases = {
      {"/fenro/runtime", R"({"method":1})", {}, "Invalid runtime call: missing object value"},
      {"/fenro/runtime",
       R"({"object":6,"method":null})",
       {},
       "Invalid runtime call: missing method value"},
      {"/fenro/runtime?object=x&method=1", "", {}, "Invalid runtime call: missing object value"},
      {"/fenro/runtime?object=6", "", {}, "Invalid runtime call: missing method value"},
      {"/fenro/runtime",
       "{\"object\":",
       {},
       "Invalid runtime call: Unable to parse request body as JSON: "},
      {"/fenro/runtime",
       R"({"object":6,"method":18})",
       {{"x-fenro-window-id", "-1"}},
       R"(Invalid runtime call: error decoding windowId value: parse "-1": invalid syntax)"},
      {"/fenro/runtime",
       R"({"object":6,"method":18})",
       {{"x-fenro-window-id", "4294967296"}},
       R"(Invalid runtime call: error decoding windowId value: parse "4294967296": value out of range)"},
      {"/fenro/runtime",
       R"({"object":6,"method":18})",
       {{"x-fenro-window-id", "1x"}},
       R"(Invalid runtime call: error decoding windowId value: parse "1x": invalid syntax)"},
      {"/fenro/runtime",
       R"({"object":6,"method":18})",
       {{"x-fenro-window-name", "gone"}},
       "Invalid runtime call: window 'gone' not found"},
      // Nesting deeper than the decoder takes is refused before anything reads it.
      {"/fenro/runtime",
       R"({"object":6,"method":18,"args":)" + nested(64) + "}",
       {},
       "Invalid runtime call: Unable to parse request body as JSON: "},
  };
  for (const auto& c : cases) {
    const reply got = serve(c.url, c.body, c.headers);
    EXPECT_EQ(got.code, 422) << c.url << " " << c.body;
    EXPECT_EQ(got.type, "text/plain") << c.url << " " << c.body;
    // Compares as many characters as the expected text has, which leaves the JSON parser's wording
    // open. A body shorter than that still fails.
    EXPECT_EQ(got.body.substr(0, c.want.size()), c.want) << got.body;
  }
}

TEST_F(HTTPTransportTest, ABoundMethodsErrorIsAnsweredAsItsCallErrorJSON) {
  auto main = calls_.window("main");
  // Also cut off inside the method name, so that both calls below can finish it.
  const std::string call = R"({"object":0,"method":0,"args":{"call-id":"e","methodName":)"
                           R"("fenro.application.bindingstest.greeter.)";
  // The method itself fails here, and its error carries a cause and the kind RuntimeError.
  EXPECT_EQ(serve("/fenro/runtime", call + R"(Maybe","args":[true]}})", {fromMain}),
            (reply{422, "application/json",
                   R"({"message":"asked to fail","cause":{},"kind":"RuntimeError"})"}));
  // Refused for its argument count, so the kind is TypeError and the JSON has no cause key. The
  // status is the same 422; a page tells the two apart by the kind.
  EXPECT_EQ(serve("/fenro/runtime", call + R"(Add","args":[1]}})", {fromMain}),
            (reply{422, "application/json",
                   R"({"message":"fenro.application.bindingstest.greeter.Add expects 3 arguments, )"
                   R"(got 2","kind":"TypeError"})"}));
}

TEST_F(HTTPTransportTest, ABodyOverTheLimitIs413AndOneAtTheLimitIsCalled) {
  auto main = calls_.window("main");
  const std::string head = R"({"object":6,"method":18,"args":")";
  const std::string tail = "\"}";
  // The filler takes up what the head and tail leave, which makes a valid call of exactly 67108864
  // bytes.
  std::string atLimit =
      head + std::string(runtimeBodyLimit - head.size() - tail.size(), 'a') + tail;
  ASSERT_EQ(atLimit.size(), std::size_t{64} << 20);
  std::string overLimit = atLimit;
  // One more letter inside the string value keeps the JSON valid, so only the size, now 67108865
  // bytes, can be the reason for the refusal.
  overLimit.insert(head.size(), "a");
  // Built by hand because the test also checks a header that serve does not return.
  httpmodel::Request r{.Method = "POST", .URL = "/fenro/runtime", .Body = std::move(overLimit)};
  httpmodel::ResponseRecorder w;
  handler_(w, r);
  EXPECT_EQ(w.Code(), 413);
  EXPECT_EQ(w.SentHeaders().Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.SentHeaders().Get("X-Content-Type-Options"), "nosniff");
  // The closing line break and the charset in the type come with the 413 reply; the 422 replies
  // have neither.
  EXPECT_EQ(w.Body(), "runtime request body exceeds 64 MiB\n");
#if defined(__SANITIZE_THREAD__)
  // Reading 64 MiB of JSON takes minutes under ThreadSanitizer and races with nothing; the
  // AddressSanitizer build makes the call.
  GTEST_SKIP() << "the call at the limit is made in the AddressSanitizer build";
#else
  EXPECT_EQ(serve("/fenro/runtime", atLimit, {fromMain}), (reply{200, "text/plain", "main"}));
#endif
}

// A page's body of `length` bytes, made as it is read, counting what it handed out.
class endlessBody final : public httpmodel::BodySource {
 public:
  explicit endlessBody(std::size_t length) : length_(length) {}
  Result<std::size_t> Read(std::span<char> buffer) override {
    // Gives zero once the whole length has been handed out, which marks the end. The bytes are
    // made in the reader's buffer, so a huge body costs no memory here.
    const std::size_t n = std::min(buffer.size(), length_ - handedOut);
    std::fill_n(buffer.data(), n, 'a');
    handedOut += n;
    return n;
  }
  std::size_t handedOut = 0;

 private:
  std::size_t length_;
};

TEST_F(HTTPTransportTest, AHugeBodyIsRefusedOnceItsLimitIsPassedAndTheRestIsNeverRead) {
  // Far over both limits, so a reader that went on to the end would show clearly in the count.
  const std::size_t huge = std::size_t{768} << 20;
  // A whole body one byte over its limit is the text test's; here the part's too.
  const struct {
    bool part;
    std::size_t limit;
    std::vector<std::size_t> lengths;
    std::string answer;
  } cases[] = {
      {false, runtimeBodyLimit, {huge}, "runtime request body exceeds 64 MiB\n"},
      {true,
       runtimeChunkLimit,
       {huge, runtimeChunkLimit + 1},
       "runtime request chunk exceeds 1 MiB\n"},
  };
  for (const auto& c : cases) {
    for (const std::size_t length : c.lengths) {
      // Shared with the request's body, so the count can still be read after the request is
      // answered.
      auto source = std::make_shared<endlessBody>(length);
      httpmodel::Request r{
          .Method = "POST", .URL = "/fenro/runtime", .Body = httpmodel::Body(source)};
      // These headers have to be valid: serveChunk checks them before it reads the body, and a bad
      // one would end the request with a 422 and nothing read.
      if (c.part) {
        r.Headers.Set("x-fenro-chunk-id", "big");
        r.Headers.Set("x-fenro-chunk-index", "0");
        r.Headers.Set("x-fenro-chunk-total", "2");
      }
      httpmodel::ResponseRecorder w;
      handler_(w, r);
      EXPECT_EQ((reply{w.Code(), w.SentHeaders().Get("Content-Type"), w.Body()}),
                (reply{413, "text/plain; charset=utf-8", c.answer}))
          << length;
      // What the process took of the page's body: one byte past the limit.
      EXPECT_EQ(source->handedOut, c.limit + 1) << length;
    }
  }
  // The refused parts never reached the store, so no set was opened for them.
  EXPECT_EQ(transport_->chunks().pendingSets(), 0u);
}

TEST_F(HTTPTransportTest, PartsInAnyOrderAreJoinedAndTheLastOneGetsTheAnswer) {
  auto main = calls_.window("main");
  // 24 bytes, cut below into parts of 5, 5 and 14.
  const std::string body = R"({"object":6,"method":18})";
  EXPECT_EQ(part(2, 3, body.substr(10)), (reply{200, "", ""}));
  // Wrong on purpose: if these two bytes were kept, the joined body would not parse.
  EXPECT_EQ(part(0, 3, "xx"), (reply{200, "", ""}));
  // Sent again: replaces the part held.
  EXPECT_EQ(part(0, 3, body.substr(0, 5)), (reply{200, "", ""}));
  // 5 + 14 = 19 bytes: the two bytes of the replaced part are no longer counted.
  EXPECT_EQ(transport_->chunks().pendingBytes(), 5 + body.size() - 10);
  // The middle part arrives last and completes the set. It alone names the window, because the
  // call is run with the headers of this request.
  EXPECT_EQ(part(1, 3, body.substr(5, 5), {fromMain}), (reply{200, "text/plain", "main"}));
  EXPECT_EQ(transport_->chunks().pendingSets(), 0u);
  EXPECT_EQ(transport_->chunks().pendingBytes(), 0u);
  // The id is free again.
  EXPECT_EQ(part(0, 1, body, {fromMain}), (reply{200, "text/plain", "main"}));
}

TEST_F(HTTPTransportTest, BadPartsAreRefusedAndOnlyATotalThatChangesDropsTheSet) {
  // Opens the set of three parts that the refusals below must leave alone.
  ASSERT_EQ(part(0, 3, "{"), (reply{200, "", ""}));
  struct partCase {
    std::string index;
    std::string total;
    std::string body;
    std::string want;
  };
  // These fail on their headers, before the store is asked, so the held set stays. Index 3 of 3 is
  // one too many, as indexes start at 0.
  const std::vector<partCase> keeping = {
      {"0", "0", "", "Invalid runtime call: invalid chunk total: 0"},
      {"0", "1025", "", "Invalid runtime call: invalid chunk total: 1025"},
      {"0", "two", "", "Invalid runtime call: invalid chunk total: two"},
      {"0", "", "", "Invalid runtime call: invalid chunk total: "},
      {"3", "3", "", "Invalid runtime call: invalid chunk index: 3"},
      {"-1", "3", "", "Invalid runtime call: invalid chunk index: -1"},
      {"x", "3", "", "Invalid runtime call: invalid chunk index: x"},
  };
  for (const auto& c : keeping) {
    // Goes through serve because part takes numbers, and some of these values are not numbers.
    const reply got = serve("/fenro/runtime", c.body,
                            {{"x-fenro-chunk-id", "set"},
                             {"x-fenro-chunk-index", c.index},
                             {"x-fenro-chunk-total", c.total}});
    EXPECT_EQ(got, (reply{422, "text/plain", c.want})) << c.index << "/" << c.total;
    EXPECT_EQ(transport_->chunks().pendingSets(), 1u) << c.index << "/" << c.total;
  }
  // An id of 64 characters is accepted and opens a second set; one of 65 is refused and opens
  // none. That gives the count of two below.
  for (const std::size_t length : {runtimeChunkIDLimit, runtimeChunkIDLimit + 1}) {
    const reply got = serve("/fenro/runtime", "{",
                            {{"x-fenro-chunk-id", std::string(length, 'i')},
                             {"x-fenro-chunk-index", "0"},
                             {"x-fenro-chunk-total", "2"}});
    const reply want = length <= runtimeChunkIDLimit
                           ? reply{200, "", ""}
                           : reply{422, "text/plain", "Invalid runtime call: invalid chunk id"};
    EXPECT_EQ(got, want) << length;
  }
  EXPECT_EQ(transport_->chunks().pendingSets(), 2u);
  // Refused while its body is read, so the part never reaches the set it names.
  EXPECT_EQ(part(1, 3, std::string(runtimeChunkLimit + 1, 'a')),
            (reply{413, "text/plain; charset=utf-8", "runtime request chunk exceeds 1 MiB\n"}));
  EXPECT_EQ(transport_->chunks().pendingSets(), 2u) << "a part too large";
  // The set was opened with a total of 3, so a 4 contradicts it. The store refuses the part and
  // drops that set, leaving the one with the long id.
  EXPECT_EQ(part(1, 4, "x"),
            (reply{422, "text/plain", "Invalid runtime call: inconsistent chunk total"}));
  EXPECT_EQ(transport_->chunks().pendingSets(), 1u) << "only the set whose total changed";
}

TEST_F(HTTPTransportTest, TheCleanUpDropsSetsThatOutliveTheirAgeAndStopEndsIt) {
  // The default timing, a look every 10 seconds and an age of 30, would make the test wait about
  // half a minute.
  auto quick =
      NewHTTPTransport({HTTPTransportWithLogger({}),
                        httpTransportWithChunkCleanup({.tick = std::chrono::milliseconds(5),
                                                       .maxAge = std::chrono::milliseconds(20)})});
  ASSERT_TRUE(quick->Start(conc::Background(), calls_.processor()));
  // No next handler is needed, as the only request is for the runtime path.
  httpmodel::Handler handler = quick->Handler()(nullptr);
  httpmodel::Request r{.URL = "/fenro/runtime", .Body = "{"};
  r.Headers.Set("x-fenro-chunk-id", "old");
  r.Headers.Set("x-fenro-chunk-index", "0");
  r.Headers.Set("x-fenro-chunk-total", "2");
  httpmodel::ResponseRecorder w;
  handler(w, r);
  ASSERT_EQ(w.Code(), 200);
  ASSERT_EQ(quick->chunks().pendingSets(), 1u);
  // Polls, because the set is dropped by the clean-up task and not by a request.
  EXPECT_TRUE(eventually([&] { return quick->chunks().pendingSets() == 0; }));
  EXPECT_TRUE(quick->Stop());
  // The second Stop finds no clean-up running and still succeeds; the destructor relies on this
  // when it calls Stop again.
  EXPECT_TRUE(quick->Stop());
}

// Does not use the fixture, which would have started the transport.
TEST(HTTPTransport, ACallBeforeStartIsRefusedAndNothingIsServedAfterTheTransportGoes) {
  auto transport = NewHTTPTransport();
  EXPECT_FALSE(transport->JSClient());
  httpmodel::Handler handler = transport->Handler()(nullptr);
  httpmodel::Request r{.URL = "/fenro/runtime", .Body = R"({"object":8,"method":0})"};
  httpmodel::ResponseRecorder early;
  // The request has to be a well-formed call, since runCall looks for the processor only after the
  // body and the window header have passed.
  handler(early, r);
  EXPECT_EQ(early.Code(), 422);
  EXPECT_EQ(early.Body(), "Invalid runtime call: the runtime-call transport has not been started");
  // Drops the only owner. The handler holds just a weak pointer, so the transport is destroyed
  // here although the handler lives on.
  transport.reset();
  httpmodel::ResponseRecorder late;
  handler(late, r);
  // With the transport gone the request goes to the next handler, and as there is none the answer
  // is 404.
  EXPECT_EQ(late.Code(), 404);
}

}  // namespace
}  // namespace fenro::application
