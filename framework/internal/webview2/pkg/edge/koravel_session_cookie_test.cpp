#include "framework/internal/webview2/pkg/edge/koravel_session_cookie.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fenro::internal::webview2::edge {
namespace {

TEST(KoravelSessionHost, IsTheServersHostWithoutPort) {
  EXPECT_EQ(koravelSessionHost("https://Koravel.example:8443").value_or("?"), "Koravel.example");
  EXPECT_EQ(koravelSessionHost("http://127.0.0.1:5000").value_or("?"), "127.0.0.1");
  for (const char* bad : {"", "koravel.example", "https://", "https://a b.example", "mailto:x@y"}) {
    auto host = koravelSessionHost(bad);
    ASSERT_FALSE(host) << bad;
    EXPECT_EQ(host.error().Text(), "invalid session origin");
  }
}

TEST(KoravelCookieDomain, MatchesTheHostAndTheDomainsAboveIt) {
  const struct {
    const char* domain;
    const char* host;
    bool matches;
  } cases[] = {
      {"koravel.example", "koravel.example", true},
      {".koravel.example", "koravel.example", true},
      {".koravel.example", "app.koravel.example", true},
      {"koravel.example", "app.koravel.example", true},
      {".KORAVEL.example", "App.Koravel.Example", true},
      {"koravel.example", "evilkoravel.example", false},
      {".koravel.example", "evilkoravel.example", false},
      {"app.koravel.example", "koravel.example", false},
      {"..koravel.example", "app.koravel.example", false},
      {"", "koravel.example", false},
      {".", "koravel.example.", false},
      {"127.0.0.1", "127.0.0.1", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(koravelCookieDomainMatches(c.domain, c.host), c.matches)
        << c.domain << " for " << c.host;
  }
}

TEST(KoravelKeepsCookie, OnlyTheServicesHttpOnlySessionCookieOfTheServer) {
  const koravelCookieFacts session{"Neos_Flow_Session", ".koravel.example", true, -1};
  EXPECT_TRUE(koravelKeepsCookie(session, "koravel.example"));
  const struct {
    koravelCookieFacts cookie;
    const char* why;
  } left[] = {
      {{"neos_flow_session", "koravel.example", true, -1}, "another name"},
      {{"Neos_Flow_Session", "other.example", true, -1}, "another domain"},
      {{"Neos_Flow_Session", "koravel.example", false, -1}, "not HttpOnly"},
      {{"Neos_Flow_Session", "koravel.example", true, 1.7e9}, "persistent already"},
      {{"Neos_Flow_Session", "koravel.example", true, 1e300}, "a huge expiry"},
      {{"Neos_Flow_Session", "koravel.example", true, std::numeric_limits<double>::infinity()},
       "an infinite expiry"},
      {{"Neos_Flow_Session", "koravel.example", true, std::nan("")}, "an expiry that is no number"},
  };
  for (const auto& c : left) EXPECT_FALSE(koravelKeepsCookie(c.cookie, "koravel.example")) << c.why;
  // Zero and every negative expiry mean a session cookie.
  for (double expires : {0.0, -1.0, -1e300, -std::numeric_limits<double>::infinity()}) {
    EXPECT_TRUE(koravelKeepsCookie({"Neos_Flow_Session", "koravel.example", true, expires},
                                   "koravel.example"))
        << expires;
  }
}

TEST(KoravelSessionExpiry, IsThirtyDaysLaterInWholeSeconds) {
  const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000999));
  EXPECT_EQ(koravelSessionExpiry(now), 1700000000.0 + 30 * 86400);
}

}  // namespace
}  // namespace fenro::internal::webview2::edge
