/*
 * Sends requests through pageOriginGuard around a recording handler and checks the status, whether
 * the handler was reached and what was warned. The lookup knows one window, number 7, so each
 * refused case differs from an accepted one in its token, window id, method or spelling of the
 * path. Further tests check that warnings repeat nothing the page sent and that generated tokens
 * are well formed and distinct. No application or window is needed, because the guard takes its
 * lookup and its warning function as arguments.
 */
#include "framework/pkg/application/page_bridge/page_origin_guard.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace fenro::application {
namespace {

namespace httpmodel = internal::httpmodel;

// 64 characters, the length of a real token, so that cutting, extending or altering it exercises
// the length check and the comparison separately.
const std::string tokenOf7 = std::string(63, 'a') + "7";

std::optional<std::string> windowSeven(unsigned id) {
  if (id == 7) return tokenOf7;
  return std::nullopt;
}

// One guarded handler with its own records. The lambdas capture this, so an instance must stay
// where it was made: a copy's handler would still write to the first object's vectors.
struct guarded {
  std::vector<std::string> reached;
  std::vector<std::string> warnings;
  httpmodel::Handler handler = pageOriginGuard(windowSeven, [this](const std::string& line) {
    warnings.push_back(line);
  })([this](httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
    reached.push_back(r.Method + " " + r.URL);
    w.Write("served");
  });

  int serve(const std::string& method, const std::string& url, const httpmodel::Header& header) {
    httpmodel::Request r{.Method = method, .URL = url, .Headers = header};
    httpmodel::ResponseRecorder w;
    handler(w, r);
    return w.Code();
  }
};

// An empty window leaves the id header out. For the token, nullopt leaves the header out while ""
// sends it empty; both must be refused. The token's header is spelled here with capitals, unlike
// the constant, so the lookup has to ignore case.
httpmodel::Header headers(std::string window, std::optional<std::string> token) {
  httpmodel::Header h;
  if (!window.empty()) h.Set("x-fenro-window-id", window);
  if (token) h.Set("X-Fenro-Page-Token", *token);
  return h;
}

TEST(PageOriginGuard, ServesTheRuntimeAndStreamsOnlyWithTheWindowsOwnToken) {
  std::string flipped = tokenOf7;
  // Same length, different first character: the size check passes and the comparison has to refuse
  // it.
  flipped.front() = 'b';
  // Some cases rest on parsing. "7x" is refused because the number ends before the text does, and
  // "%72" is an escaped "r", so the guard must judge the decoded path. "/fenro/runtime/x" passes
  // because the runtime path is matched whole, not as a prefix.
  const struct {
    const char* what;
    const char* method;
    const char* url;
    httpmodel::Header header;
    int code;
  } cases[] = {
      {"right token", "POST", "/fenro/runtime", headers("7", tokenOf7), 200},
      {"a call in the query", "GET", "/fenro/runtime?object=2&method=0", headers("7", tokenOf7),
       200},
      {"poll", "GET", "/fenro/stream/poll", headers("7", tokenOf7), 200},
      {"no token", "GET", "/fenro/runtime?object=2&method=0", headers("7", std::nullopt), 403},
      {"empty token", "POST", "/fenro/runtime", headers("7", ""), 403},
      {"wrong token", "POST", "/fenro/runtime", headers("7", flipped), 403},
      {"a prefix of the token", "POST", "/fenro/runtime", headers("7", tokenOf7.substr(0, 32)),
       403},
      {"the token and more", "POST", "/fenro/runtime", headers("7", tokenOf7 + "0"), 403},
      {"another window's id", "POST", "/fenro/runtime", headers("8", tokenOf7), 403},
      {"no window", "POST", "/fenro/runtime", headers("", tokenOf7), 403},
      {"a window id that is no number", "POST", "/fenro/runtime", headers("7x", tokenOf7), 403},
      {"OPTIONS, even with the token", "OPTIONS", "/fenro/runtime", headers("7", tokenOf7), 403},
      {"OPTIONS without", "OPTIONS", "/fenro/runtime", headers("7", std::nullopt), 403},
      {"poll without token", "GET", "/fenro/stream/poll", headers("7", std::nullopt), 403},
      {"send with a wrong token", "POST", "/fenro/stream/send", headers("7", flipped), 403},
      {"the path escaped", "GET", "/fenro/%72untime?object=2&method=0", headers("7", std::nullopt),
       403},
      {"the full address", "GET", "http://fenro.localhost/fenro/runtime",
       headers("7", std::nullopt), 403},
      // Paths that neither the transport nor the streams answer pass untouched.
      {"the runtime script", "GET", "/fenro/runtime.js", headers("", std::nullopt), 200},
      {"a page", "GET", "/index.html", headers("", std::nullopt), 200},
      {"a longer path", "GET", "/fenro/runtime/x", headers("", std::nullopt), 200},
      {"an event payload", "GET", "/fenro/eventpayload/1", headers("", std::nullopt), 200},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so the counts below can only be 0 or 1 and belong to this request.
    guarded g;
    EXPECT_EQ(g.serve(c.method, c.url, c.header), c.code) << c.what;
    EXPECT_EQ(g.reached.size(), c.code == 200 ? 1u : 0u) << c.what;
    EXPECT_EQ(g.warnings.size(), c.code == 403 ? 1u : 0u) << c.what;
  }
}

TEST(PageOriginGuard, ARefusalIsOneWarningWithoutWhatThePageSent) {
  guarded g;
  httpmodel::Header sent = headers("7", "secret-looking-guess");
  sent.Set("x-fenro-window-name", "<b>name</b>");
  ASSERT_EQ(g.serve("GET", "/fenro/runtime?object=2&method=0&args=%22page-text%22", sent), 403);
  ASSERT_EQ(g.serve("POST", "/fenro/stream/send", headers("7", std::nullopt)), 403);
  ASSERT_EQ(g.warnings.size(), 2u);
  EXPECT_EQ(g.warnings[0],
            "refused a runtime call request that came from no page of the asset origin");
  EXPECT_EQ(g.warnings[1], "refused a stream request that came from no page of the asset origin");
  for (const std::string& line : g.warnings) {
    // The window's real token is searched for as well, so a warning may reveal neither the guess
    // nor the value it was compared with.
    for (const char* pageText : {"secret-looking-guess", "page-text", "name", tokenOf7.c_str()}) {
      EXPECT_EQ(line.find(pageText), std::string::npos) << line;
    }
  }
}

TEST(PageOriginGuard, EveryTokenIsFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string token = newPageToken();
    // 32 bytes at two digits each. The zero padding matters: without it a byte such as 0x0a would
    // give one digit and the length would vary.
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    // insert reports false for a token already in the set, so a single repeat among the 64 fails
    // here.
    EXPECT_TRUE(seen.insert(token).second) << token;
  }
}

}  // namespace
}  // namespace fenro::application
