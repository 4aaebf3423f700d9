/*
 * Runs a table of addresses through ValidateAndSanitizeURL and compares the outcome, either the
 * normalised address or the exact error text. The rows also fix the order of the checks, since an
 * address that breaks several rules must report the first one tested. Bytes are checked first,
 * then the parsed form with its scheme and host, then shell characters, and invisible characters
 * last.
 */
#include "framework/pkg/application/page_bridge/validate_url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fenro::application {
namespace {

// Folds both outcomes into one text, with a prefix that keeps an accepted address from matching an
// error.
std::string checked(std::string_view text) {
  Result<std::string> url = ValidateAndSanitizeURL(text);
  return url ? "ok " + *url : "error " + url.error().Text();
}

TEST(ValidateAndSanitizeURL, RefusesWhatCouldOpenAnythingButTheAddressTheUserSees) {
  using namespace std::string_literals;
  // The first row needs the s suffix, as a plain literal would end at its NUL. Positions count
  // bytes: the é takes two, so the newline is at 17. A blank is refused by the parser, which is
  // why the ms-msdt row reports the format and not the scheme. The lone \xff and the cut-off
  // \xe2\x80 read as U+FFFD, which lies in a refused range. In the accepted HTTPS row the scheme
  // is lowered and the host keeps its capitals.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://example.com/a\0b"s, "error null bytes not allowed in URL"},
      {"https://example.com/\x01", "error control character at position 20 not allowed"},
      {"https://ex\u00e9.com/\n", "error control character at position 17 not allowed"},
      {"https://exa mple.com/",
       "error invalid URL format: parse \"https://exa mple.com/\": "
       "control character or blank"},
      {"https://exa\\mple.com/",
       "error invalid URL format: parse \"https://exa\\\\mple.com/\": "
       "invalid host"},
      {"javascript:alert(1)", "error scheme not allowed"},
      {"JavaScript:alert(1)", "error scheme not allowed"},
      {"data:text/html,hi", "error scheme not allowed"},
      {"file:///C:/Windows/System32/calc.exe", "error scheme not allowed"},
      {"ftp://example.com/", "error scheme not allowed"},
      {"example.com/page", "error scheme not allowed"},
      {"ms-msdt:/id PCWDiagnostic",
       "error invalid URL format: parse \"ms-msdt:/id PCWDiagnostic\": "
       "control character or blank"},
      {"ms-settings:privacy", "error scheme not allowed"},
      {"search-ms:query=x", "error scheme not allowed"},
      {"https:///path", "error missing host for https URL"},
      {"http:relative", "error missing host for http URL"},
      {"https://example.com/search?q=a;b", "error shell metacharacters not allowed"},
      {"https://example.com/a|b", "error shell metacharacters not allowed"},
      {"https://example.com/$(calc)", "error shell metacharacters not allowed"},
      {"https://example.com/`calc`", "error shell metacharacters not allowed"},
      {"https://example.com/a\\b", "error shell metacharacters not allowed"},
      {"https://example.com/<script>", "error shell metacharacters not allowed"},
      {"https://example.com/a\u200bb", "error dangerous unicode characters not allowed"},
      {"https://example.com/\u202egnp.exe", "error dangerous unicode characters not allowed"},
      {"https://example.com/\u00a0", "error dangerous unicode characters not allowed"},
      {"https://example.com/\ufeff", "error dangerous unicode characters not allowed"},
      {"https://example.com/\xff", "error dangerous unicode characters not allowed"},
      {"https://example.com/\xe2\x80", "error dangerous unicode characters not allowed"},
      {"HTTPS://Example.com/Path?q=1#top", "ok https://Example.com/Path?q=1#top"},
      {"http://localhost:8080/x", "ok http://localhost:8080/x"},
      {"https://example.com/caf\u00e9", "ok https://example.com/caf\u00e9"},
      {"mailto:someone@example.com", "ok mailto:someone@example.com"},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(checked(url), want) << url;
}

}  // namespace
}  // namespace fenro::application
