/*
 * Runs start addresses through resolution against the asset host and checks both the resulting
 * text and the wrapped parse errors.
 */
#include "framework/internal/assetserver/start_url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenro::internal::assetserver {
namespace {

// Relative paths, queries and fragments land on the asset host, and leading ".." steps stop at its
// root. "//other.example/x" has no scheme but names a host, so it takes only "http" from the base.
// Texts with a scheme, "about:blank" among them, come back unchanged.
TEST(GetStartURL, ReadsTheOptionAgainstTheAssetHost) {
  const struct {
    const char* option;
    const char* want;
  } cases[] = {
      {"", "http://fenro.localhost"},
      {"/", "http://fenro.localhost/"},
      {"index.html", "http://fenro.localhost/index.html"},
      {"/settings/page.html?tab=2#top", "http://fenro.localhost/settings/page.html?tab=2#top"},
      {"./a/../b.html", "http://fenro.localhost/b.html"},
      {"../../escape.html", "http://fenro.localhost/escape.html"},
      {"?q=1", "http://fenro.localhost?q=1"},
      {"#frag", "http://fenro.localhost#frag"},
      {"//other.example/x", "http://other.example/x"},
      {"https://koravel.example/acme/chat", "https://koravel.example/acme/chat"},
      {"https://koravel.example/a/../b", "https://koravel.example/a/../b"},
      {"about:blank", "about:blank"},
  };
  for (const auto& c : cases) {
    const Result<std::string> got = GetStartURL(c.option);
    ASSERT_TRUE(got) << c.option << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.option;
  }
}

TEST(GetStartURL, AnAddressThatDoesNotParseFails) {
  // An unclosed bracket, a space, a port above 65535 and a scheme that starts with a digit.
  for (const char* option : {"http://[::1/", "/a b", "https://host:99999/", "1x:y"}) {
    const Result<std::string> got = GetStartURL(option);
    ASSERT_FALSE(got) << option << " gave " << *got;
    EXPECT_TRUE(got.error().Text().starts_with("error parsing URL: ")) << got.error().Text();
    // The parser's own error stays reachable behind the added prefix.
    ASSERT_NE(got.error().Cause(), nullptr);
  }
}

}  // namespace
}  // namespace fenro::internal::assetserver
