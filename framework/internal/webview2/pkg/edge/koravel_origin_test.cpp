#include "framework/internal/webview2/pkg/edge/koravel_origin.hpp"

#include <gtest/gtest.h>

namespace fenro::internal::webview2::edge {
namespace {

constexpr std::string_view kServer = "https://koravel.example";

TEST(KoravelOrigin, OnlyTheServersOwnAddressesBelongToIt) {
  const struct {
    const char* address;
    bool ours;
  } cases[] = {
      {"https://koravel.example/acme/chat", true},
      {"https://koravel.example", true},
      {"https://KORAVEL.example/x?q=1#top", true},
      {"HTTPS://koravel.example/", true},
      // Another scheme, host or port is another origin.
      {"http://koravel.example/", false},
      {"https://koravel.example:8443/", false},
      {"https://koravel.example:443/", false},
      {"https://chat.koravel.example/", false},
      {"https://koravel.example.evil.example/", false},
      {"https://evilkoravel.example/", false},
      // Credentials in an address are refused, whichever side names the server.
      {"https://user@koravel.example/", false},
      {"https://user:secret@koravel.example/", false},
      {"https://koravel.example@evil.example/", false},
      {"https://@koravel.example/", false},
      // What does not parse strictly, or has no host, never matches.
      {"https://koravel.example\\@evil.example/", false},
      {"https://koravel.example /", false},
      {"javascript:alert(1)//koravel.example", false},
      {"/acme/chat", false},
      {"//koravel.example/acme", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(koravelOrigin(c.address, kServer), c.ours) << c.address;
  }
  EXPECT_TRUE(koravelOrigin("http://127.0.0.1:8080/page", "http://127.0.0.1:8080"));
  EXPECT_FALSE(koravelOrigin("http://127.0.0.1:8080/page", "http://127.0.0.1:8081"));
}

TEST(KoravelOpenTabScript, WritesBothAddressesAsLiteralsBehindTheOriginGuard) {
  EXPECT_EQ(koravelOpenTabScript(kServer, "https://koravel.example/acme/page"),
            "if(location.origin===\"https://koravel.example\"){window.__koravelOpenTab?.(window."
            "__koravelConfig?.nonce,\"https://koravel.example/acme/page\",true)}");
  // A link that tries to end its literal stays inside it.
  const std::string script =
      koravelOpenTabScript(kServer, "https://koravel.example/\");alert(1);(\"\\\n");
  EXPECT_NE(script.find(R"("https://koravel.example/\");alert(1);(\"\\\n",true)})"),
            std::string::npos)
      << script;
  // Bytes that are no UTF-8 are replaced rather than ending the script.
  EXPECT_NE(koravelOpenTabScript(kServer, "https://koravel.example/\xff").find("\xef\xbf\xbd"),
            std::string::npos);
}

}  // namespace
}  // namespace fenro::internal::webview2::edge
