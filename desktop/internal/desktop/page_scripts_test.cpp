// The texts the client builds for pages: placeholders, the loading page, the document-start text
// and the bridge injection. Whatever a server address, nonce or setting holds stays a value.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "desktop/internal/desktop/injection.hpp"
#include "desktop/internal/desktop/loading_page.hpp"
#include "desktop/internal/desktop/page_template.hpp"
#include "desktop/internal/desktop/room_testing.hpp"

namespace koravel::desktop {
namespace {

using testing::occurrences;

// Values are put where the original page holds the names, and inserted text is not searched again.
// For the page "[[A]]|[[B]]" with A set to "[[B]]" and B to "b", replacing one after the other
// would give "b|[[B]]"; the expected result is "[[B]]|b".
TEST(Placeholders, EachIsReplacedOnceWhereThePageHoldsIt) {
  struct row {
    const char* name;
    std::string page;
    std::string a;
    std::string b;
    std::string want;
  };
  const row rows[] = {
      {"both", "<A>[[A]]</A><B>[[B]]</B>", "1", "2", "<A>1</A><B>2</B>"},
      {"only the first of a name", "[[A]] [[A]]", "x", "", "x [[A]]"},
      {"a value naming the other placeholder stays a value", "[[A]]|[[B]]", "[[B]]", "b",
       "[[B]]|b"},
      {"a value naming its own placeholder", "[[A]]", "[[A]][[A]]", "", "[[A]][[A]]"},
      {"the later placeholder first in the page", "[[B]]-[[A]]", "a", "b", "b-a"},
      {"a name the page lacks", "plain", "a", "b", "plain"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The pairs are always passed in the order A, B, so the row "[[B]]-[[A]]" shows that the page
    // may hold them in another order.
    EXPECT_EQ(fillPlaceholders(r.page, {{"[[A]]", r.a}, {"[[B]]", r.b}}), r.want);
  }
}

// The policy is matched as one whole text, so a source added to it fails here as well as one
// removed.
TEST(LoadingPage, AllowsOnlyItsInlineStyleAndScriptAndHandsOverToTheTarget) {
  const std::string page = loadingPage("https://koravel.example/acme");
  EXPECT_NE(page.find(R"(<meta http-equiv="Content-Security-Policy" content="default-src 'none'; )"
                      R"(style-src 'unsafe-inline'; script-src 'unsafe-inline'">)"),
            std::string::npos);
  EXPECT_NE(page.find("const target=\"https://koravel.example/acme\";"), std::string::npos);
  EXPECT_NE(page.find(std::string(productMark())), std::string::npos);
  EXPECT_NE(page.find("Connecting to your workspace…"), std::string::npos);
  // A name still in the page would mean that its placeholder was never filled.
  EXPECT_EQ(page.find("__TARGET__"), std::string::npos);
  EXPECT_EQ(page.find("__KORAVEL_MARK__"), std::string::npos);
  // The address is replaced once: a hidden document at once, else two frames or 250 ms.
  EXPECT_NE(page.find("if(gone)return;gone=true;location.replace(target)"), std::string::npos);
  EXPECT_NE(page.find("if(document.hidden){go();return}"), std::string::npos);
  EXPECT_NE(page.find("setTimeout(go,250)"), std::string::npos);
}

// The target carries three things that could change the page: a quote that would end the script's
// literal, a closing script tag that would end the element, and the name of the picture's
// placeholder.
TEST(LoadingPage, AHostileTargetStaysInsideItsLiteral) {
  const std::string hostile =
      "https://koravel.example/\"</script><script>alert(1)</script>__KORAVEL_MARK__";
  const std::string page = loadingPage(hostile);
  // Only the page's own script element ends, and the picture is put in once.
  EXPECT_EQ(occurrences(page, "</script"), 1u);
  EXPECT_EQ(occurrences(page, "<script"), 1u);
  EXPECT_NE(
      page.find(
          R"(\"\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e__KORAVEL_MARK__")"),
      std::string::npos);
  EXPECT_EQ(occurrences(page, std::string(productMark())), 1u);
}

// The whole text is compared, so a changed space or order of the constants fails. The constants
// live inside a function called at once, which keeps them out of the page's global scope.
TEST(DocumentStart, PutsTheThreeConstantsInScopeOfTheScript) {
  EXPECT_EQ(documentStartText("https://koravel.example", "n1", true, "run();"),
            "(()=>{const __KORAVEL_ORIGIN__=\"https://koravel.example\",__KORAVEL_NONCE__=\"n1\","
            "__KORAVEL_SCROLLBARS_ALWAYS__=true;run();})()");
  EXPECT_EQ(documentStartText("https://a", "n", false, ""),
            "(()=>{const __KORAVEL_ORIGIN__=\"https://a\",__KORAVEL_NONCE__=\"n\","
            "__KORAVEL_SCROLLBARS_ALWAYS__=false;})()");
  // A text that tries to end its literal stays inside it.
  EXPECT_EQ(documentStartText("x\";alert(1);//", "</script>", false, ""),
            "(()=>{const __KORAVEL_ORIGIN__=\"x\\\";alert(1);//\",__KORAVEL_NONCE__="
            "\"\\u003c/script\\u003e\",__KORAVEL_SCROLLBARS_ALWAYS__=false;})()");
}

// The configuration is cut out and compared as parsed JSON, so the order of its keys is free; the
// text before and after it is compared to the letter.
TEST(BridgeInjection, SetsTheConfigurationBeforeTheScriptBehindTheOriginGuard) {
  const bridgeConfig config{.origin = "https://koravel.example",
                            .nonce = "n1",
                            .role = "chat",
                            .notifications = true,
                            .chatVisible = true,
                            .alwaysShowScrollbars = false};
  const std::string text = bridgeInjection("https://koravel.example", "n1", config, "install();");
  // Ends right at the equals sign, so the JSON begins at head.size().
  const std::string head =
      "if(location.origin===\"https://koravel.example\"){try{window.__koravelConfig=";
  ASSERT_TRUE(text.starts_with(head));
  // The search includes the semicolon that closes the assignment, so what lies between the head
  // and this position is the JSON alone.
  const std::size_t end = text.find(";install();");
  // Has to stop the test: cutting the text at npos would throw.
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(text.substr(head.size(), end - head.size())),
            (nlohmann::json{{"origin", "https://koravel.example"},
                            {"nonce", "n1"},
                            {"role", "chat"},
                            {"notifications", true},
                            {"chatVisible", true},
                            {"alwaysShowScrollbars", false}}));
  // The tail shows that an exception from the configuration or the script is caught and sent on as
  // a status message, with the nonce written in a second time.
  EXPECT_EQ(text.substr(end),
            ";install();}catch(e){window._fenro.invoke(JSON.stringify({version:1,nonce:\"n1\","
            "type:'status',status:'Desktop bridge failed: '+String(e)}))}}");
}

// Server and nonce each appear twice in the text, once in the configuration and once outside it:
// the server in the origin guard, the nonce in the catch branch. Both places have to escape them.
TEST(BridgeInjection, AHostileServerOrNonceCannotLeaveItsLiterals) {
  const std::string server = "https://x\"}alert(1);{\"";
  const std::string nonce = "'+alert(2)+'</script>";
  const std::string text = bridgeInjection(server, nonce, {.origin = server, .nonce = nonce}, "");
  EXPECT_TRUE(text.starts_with(R"(if(location.origin==="https://x\"}alert(1);{\""){try{)"));
  EXPECT_EQ(text.find("</script>"), std::string::npos);
  // The single quotes stay as they are, since the literal around them uses double quotes; only the
  // angle brackets change.
  EXPECT_NE(text.find(R"(nonce:"'+alert(2)+'\u003c/script\u003e")"), std::string::npos);
}

}  // namespace
}  // namespace koravel::desktop
