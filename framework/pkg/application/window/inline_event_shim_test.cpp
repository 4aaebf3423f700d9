/*
 * Checks the embedded page script and where it is injected into inline HTML. The expected texts
 * are built from the same script the code embeds, so the table tests placement and wrapping, while
 * a separate test looks at the script's content.
 */
#include "framework/pkg/application/window/inline_event_shim.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace fenro::application {
namespace {

// Spells out the wrapper by hand, marker and line ends included, so a change to either in the code
// shows up as a failure here.
std::string block() {
  return "<script data-fenro-inline-event-shim>\n" + std::string(inlineEventShimScript()) +
         "\n</script>\n";
}

// Takes the text by value because it lowers it in place. The unsigned char parameter matters:
// std::tolower is undefined for negative values, which bytes beyond ASCII can be in a plain char.
std::size_t countIgnoringCase(std::string text, std::string_view lowerNeedle) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::size_t n = 0;
  for (auto at = text.find(lowerNeedle); at != text.npos; at = text.find(lowerNeedle, at + 1)) ++n;
  return n;
}

TEST(InlineEventShim, ScriptIsTheEmbeddedPageScript) {
  std::string_view script = inlineEventShimScript();
  EXPECT_TRUE(script.starts_with("//")) << script.substr(0, 40);
  EXPECT_TRUE(script.ends_with("})();")) << "the block adds its own line ends";
  EXPECT_NE(script.find("dispatchFenroEvent"), script.npos);
  EXPECT_NE(script.find("'fenro:runtime:ready'"), script.npos);
  EXPECT_NE(script.find("'fenro:event:emit:'"), script.npos);
  // An HTML parser ends a script element at the first such text, even inside a string or comment
  // of the script, and the rest would show up as page content.
  EXPECT_EQ(countIgnoringCase(std::string(script), "</script"), 0u);
}

TEST(InlineEventShim, Injection) {
  const std::string b = block();
  struct Case {
    const char* what;
    std::string html;
    bool allow;
    std::string want;
  };
  const Case cases[] = {
      {"upper-case doctype, then a paragraph", "<!DOCTYPE html><p>hi</p>", true,
       "<!DOCTYPE html>\n" + b + "<p>hi</p>"},
      {"no doctype", "<p>hi</p>", true, b + "<p>hi</p>"},
      {"marker already there", "<p data-fenro-inline-event-shim>x</p>", true,
       "<p data-fenro-inline-event-shim>x</p>"},
      {"empty html", "", true, ""},
      {"option off", "<!DOCTYPE html><p>hi</p>", false, "<!DOCTYPE html><p>hi</p>"},
      {"doctype without a closing >", "text <!DOCTYPE html", true, b + "text <!DOCTYPE html"},
      {"doctype without a closing >, a > before it", "<p>x</p><!DOCTYPE html", true,
       b + "<p>x</p><!DOCTYPE html"},
      {"doctype after leading text, mixed case", "\n  <!DocType html>\n<html></html>", true,
       "\n  <!DocType html>\n" + b + "\n<html></html>"},
      {"only the first doctype", "<!doctype a><!doctype b>", true,
       "<!doctype a>\n" + b + "<!doctype b>"},
      {"doctype is all there is", "<!doctype html>", true, "<!doctype html>\n" + b},
      // Characters whose lower case has another UTF-8 length must not shift the insertion point.
      {"non-ASCII text before the doctype", "<!-- \u212A\u0130 --><!DOCTYPE html><p>", true,
       "<!-- \u212A\u0130 --><!DOCTYPE html>\n" + b + "<p>"},
  };
  for (const Case& c : cases) {
    // Names the failing row, since all of them share the same checks.
    SCOPED_TRACE(c.what);
    std::string got = maybeInjectInlineEventShim(c.html, c.allow);
    EXPECT_EQ(got, c.want);
    // The shim never ends its own element early, and a page gets it at most once.
    EXPECT_EQ(countIgnoringCase(got, "</script"),
              countIgnoringCase(c.html, "</script") + (got == c.html ? 0 : 1));
    // A second pass must change nothing, whether the first one injected the block or left the HTML
    // as it was.
    EXPECT_EQ(maybeInjectInlineEventShim(got, c.allow), got);
  }
}

}  // namespace
}  // namespace fenro::application
