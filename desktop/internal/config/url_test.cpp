#include <gtest/gtest.h>

#include <string>

#include "desktop/internal/config/config.hpp"

namespace koravel::config {
namespace {

TEST(ConfigAddress, NormalizeServer) {
  const struct {
    const char* typed;
    const char* normalised;  // null: refused with `message`
    std::string_view message = {};
  } cases[] = {
      {"  HTTPS://Koravel.Example/ \t", "https://koravel.example"},
      {"https://koravel.example", "https://koravel.example"},
      {"https://koravel.example:8443/", "https://koravel.example:8443"},
      // As the browser reports the origin: the default port is not written, nor leading zeros.
      {"https://koravel.example:443", "https://koravel.example"},
      {"https://koravel.example:08443", "https://koravel.example:8443"},
      {"https://10.0.0.5:9000", "https://10.0.0.5:9000"},
      {"https://[2001:DB8::1]:8443", "https://[2001:db8::1]:8443"},
      // A trailing dot names another origin to the browser: kept, not dropped.
      {"https://koravel.example.", "https://koravel.example."},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://127.200.3.4", "http://127.200.3.4"},
      {"http://LOCALHOST:3000/", "http://localhost:3000"},
      {"http://localhost:80", "http://localhost"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"http://[0:0:0:0:0:0:0:1]", "http://[0:0:0:0:0:0:0:1]"},
      {"http://koravel.example", nullptr, kHTTPSMessage},
      {"http://localhost.attacker.com", nullptr, kHTTPSMessage},
      {"http://localhost.", nullptr, kHTTPSMessage},
      {"http://127.0.0.1.attacker.com", nullptr, kHTTPSMessage},
      {"http://128.0.0.1", nullptr, kHTTPSMessage},
      {"http://0177.0.0.1", nullptr, kHTTPSMessage},
      {"http://127.1", nullptr, kHTTPSMessage},
      {"http://[::2]", nullptr, kHTTPSMessage},
      {"http://[::ffff:127.0.0.1]", nullptr, kHTTPSMessage},
      {"ftp://koravel.example", nullptr, kHTTPSMessage},
      {"wss://koravel.example", nullptr, kHTTPSMessage},
      {"//koravel.example", nullptr, kHTTPSMessage},
      {"https://koravel.example/acme", nullptr, kAddressMessage},
      {"https://koravel.example//", nullptr, kAddressMessage},
      {"https://user@koravel.example", nullptr, kAddressMessage},
      {"https://user:secret@koravel.example", nullptr, kAddressMessage},
      {"https://@koravel.example", nullptr, kAddressMessage},
      {"https://koravel.example@attacker.com", nullptr, kAddressMessage},
      {"https://koravel.example?x=1", nullptr, kAddressMessage},
      {"https://koravel.example?", nullptr, kAddressMessage},
      {"https://koravel.example#top", nullptr, kAddressMessage},
      {"koravel.example", nullptr, kAddressMessage},
      {"koravel.example:443", nullptr, kAddressMessage},
      {"", nullptr, kAddressMessage},
      {"   ", nullptr, kAddressMessage},
      {"https://", nullptr, kAddressMessage},
      {"https:///", nullptr, kAddressMessage},
      {"https://koravel example", nullptr, kAddressMessage},
      {"https://koravel.example:", nullptr, kAddressMessage},
      {"https://koravel.example:65536", nullptr, kAddressMessage},
      {"https://koravel.example:44a", nullptr, kAddressMessage},
      {"https://koravel.example\\@attacker.com", nullptr, kAddressMessage},
      {"https://koravel%2eexample", nullptr, kAddressMessage},
      {"https://k\xc3\xb3ravel.example", nullptr, kAddressMessage},
      {"https://[::1", nullptr, kAddressMessage},
      {"https://[fe80::1%25eth0]", nullptr, kAddressMessage},
  };
  for (const auto& c : cases) {
    fenro::Result<std::string> got = NormalizeServer(c.typed);
    if (c.normalised != nullptr) {
      ASSERT_TRUE(got) << c.typed << ": " << got.error().Text();
      EXPECT_EQ(*got, c.normalised) << c.typed;
    } else {
      ASSERT_FALSE(got) << c.typed << " gave " << *got;
      EXPECT_EQ(got.error().Text(), c.message) << c.typed;
    }
  }
}

TEST(ConfigAddress, SameOrigin) {
  const struct {
    const char* server;
    const char* address;
    bool same;
  } cases[] = {
      {"https://koravel.example", "https://koravel.example", true},
      {"https://koravel.example", "https://koravel.example/acme/chat?tab=1#m", true},
      {"https://koravel.example", "https://KORAVEL.Example/", true},
      {"https://koravel.example", "HTTPS://koravel.example/", true},
      {"https://koravel.example", "https://koravel.example.attacker.com/", false},
      {"https://koravel.example", "https://evil.koravel.example/", false},
      {"https://koravel.example", "https://koravel.exampl/", false},
      {"https://koravel.example", "https://xkoravel.example/", false},
      {"https://koravel.example", "https://attacker.com/koravel.example", false},
      {"https://koravel.example", "https://attacker.com/?https://koravel.example", false},
      {"https://koravel.example", "https://koravel.example@attacker.com/", false},
      {"https://koravel.example", "https://attacker.com@koravel.example/", false},
      {"https://koravel.example", "https://@koravel.example/", false},
      {"https://koravel.example", "https://koravel.example\\@attacker.com/", false},
      {"https://koravel.example", "https://koravel.example%2f@attacker.com/", false},
      {"https://koravel.example", "https://koravel.example:8443/", false},
      // Pages report origins without the default port; one written out is not matched.
      {"https://koravel.example", "https://koravel.example:443/", false},
      {"https://koravel.example", "https://koravel.example./", false},
      {"https://koravel.example", "http://koravel.example/", false},
      {"https://koravel.example", "wss://koravel.example/", false},
      {"https://koravel.example", "//koravel.example/", false},
      {"https://koravel.example", "/acme", false},
      {"https://koravel.example", "", false},
      {"https://koravel.example", "about:blank", false},
      {"https://koravel.example", "https://koravel.example/\tx", false},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/x", true},
      {"http://127.0.0.1:8080", "http://127.0.0.1/x", false},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8081/", false},
      {"http://127.0.0.1:8080", "http://localhost:8080/", false},
      {"http://[::1]:8080", "http://[::1]:8080/", true},
      {"", "https://koravel.example", false},
      {"", "", false},
      {"koravel.example", "koravel.example", false},
      {"https://koravel example", "https://koravel example", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameOrigin(c.server, c.address), c.same) << c.server << " / " << c.address;
  }
}

TEST(ConfigAddress, ResolveInternal) {
  const std::string server = "https://koravel.example";
  const struct {
    const char* reference;
    const char* resolved;
    bool internal;
  } cases[] = {
      {"/acme/chat", "https://koravel.example/acme/chat", true},
      {"acme/chat", "https://koravel.example/acme/chat", true},
      {"../../acme", "https://koravel.example/acme", true},
      {"/acme/./x/../chat?tab=1#m", "https://koravel.example/acme/chat?tab=1#m", true},
      {"?q=1", "https://koravel.example?q=1", true},
      {"#top", "https://koravel.example#top", true},
      {"", "https://koravel.example", true},
      {"https://koravel.example/x", "https://koravel.example/x", true},
      {"//koravel.example/x", "https://koravel.example/x", true},
      {"//KORAVEL.EXAMPLE/x", "https://KORAVEL.EXAMPLE/x", true},
      {"/x/y@attacker.com", "https://koravel.example/x/y@attacker.com", true},
      {"/x?next=https://attacker.com", "https://koravel.example/x?next=https://attacker.com", true},
      {"https://other.example/x", "https://other.example/x", false},
      {"//attacker.com/x", "https://attacker.com/x", false},
      {"//koravel.example.attacker.com/", "https://koravel.example.attacker.com/", false},
      {"//koravel.example@attacker.com/", "https://koravel.example@attacker.com/", false},
      {"//attacker.com@koravel.example/", "https://attacker.com@koravel.example/", false},
      {"//koravel.example:444/", "https://koravel.example:444/", false},
      {"http://koravel.example/x", "http://koravel.example/x", false},
      {"javascript:alert(1)", "javascript:alert(1)", false},
      {"https:attacker.com", "https:attacker.com", false},
      {"/acme\\chat", "", false},
      {"\\\\attacker.com", "", false},
      {"/\\attacker.com", "", false},
      {"/a\r\nb", "", false},
      {"/a\nb", "", false},
      {"/a b", "", false},
      {"/\tx", "", false},
      {"1x:y", "", false},
      {"//attacker.com:99999/", "", false},
  };
  for (const auto& c : cases) {
    auto [resolved, internal] = ResolveInternal(server, c.reference);
    EXPECT_EQ(resolved, c.resolved) << c.reference;
    EXPECT_EQ(internal, c.internal) << c.reference;
  }
  EXPECT_EQ(ResolveInternal("not a server", "/acme"), std::make_pair(std::string(), false));
  EXPECT_EQ(ResolveInternal("", "/acme"), std::make_pair(std::string("/acme"), false));
}

}  // namespace
}  // namespace koravel::config
