/*
 * Checks both directions of the page protocol through its public functions: packets decoded from
 * JSON and encoded back, and the exact script texts sent to a page. The decoding tests cover
 * accepted input, repeated or null keys and a table of texts that must be refused. The script
 * tests compare whole strings, so a change in key order, quoting or escaping shows up as a
 * failure.
 */
#include "desktop/internal/desktop/bridge.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace koravel::desktop {
namespace {

TEST(Packet, DecodesEveryKeyIgnoringCaseAndUnknownKeys) {
  // Spellings such as VERSION and Type exercise the case folding. "extra" in the notice and the
  // object under "somethingElse" take two separate paths for unknown keys, one dropping a text and
  // the other skipping a container.
  auto p = decodePacket(R"({"VERSION":1,"nonce":"n","Type":"session","session":"s","chatPath":"/c",
    "companyName":"Acme","companyPath":"/acme","duplicate":true,"tabId":3,"pinned":true,"x":-4,
    "y":5,"path":"/p","url":"https://x","server":"https://k","status":"ok","theme":"dark",
    "notifications":true,"showUnreadBadge":true,"closeToTray":true,"alwaysShowScrollbars":true,
    "startWithWindows":true,"startupMode":"tray","notice":{"ID":"1","kind":"chat","title":"t",
    "body":"b","path":"/n","conversation":"c:1","extra":"x"},"chats":["a","b"],
    "notificationCount":7,"somethingElse":{"x":1}})");
  // Stops the test here on failure, since the lines below dereference the result.
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_EQ(p->Version, 1);
  EXPECT_EQ(p->Type, "session");
  EXPECT_EQ(p->ChatPath, "/c");
  EXPECT_TRUE(p->Duplicate);
  EXPECT_EQ(p->TabID, 3);
  EXPECT_EQ(p->X, -4);
  EXPECT_EQ(p->StartupMode, "tray");
  EXPECT_EQ(p->Notice.ID, "1");
  EXPECT_EQ(p->Notice.Conversation, "c:1");
  EXPECT_EQ(p->Chats, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p->Count, 7);
}

TEST(Packet, MissingAndNullKeysKeepTheirZeroValue) {
  auto p = decodePacket(R"({"version":1,"session":null,"chats":null,"notice":null})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Session, "");
  EXPECT_TRUE(p->Chats.empty());
  EXPECT_EQ(p->Notice.Kind, "");
  EXPECT_FALSE(p->Notifications);
}

TEST(Packet, ALaterKeyOfTheSameNameWinsWhateverItsCase) {
  // The null under CHATS has to clear the list read before it, while the second notice writes over
  // the ID of the first.
  auto p = decodePacket(
      R"({"type":"first","Type":"second","chats":["a"],"CHATS":null,"notice":{"id":"1"},)"
      R"("Notice":{"ID":"2","kind":"chat"},"x":1,"X":2})");
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_EQ(p->Type, "second");
  EXPECT_TRUE(p->Chats.empty());
  EXPECT_EQ(p->Notice.ID, "2");
  EXPECT_EQ(p->Notice.Kind, "chat");
  EXPECT_EQ(p->X, 2);
}

TEST(Packet, RefusesMalformedAndWronglyTypedTexts) {
  // Several rows differ by parser event: 1.5 arrives as a float, and 18446744073709551615, which
  // is 2^64-1, fits an unsigned 64-bit value but not the signed member. {"x":{}} and
  // {"type":["a"]} open a container under a scalar key. The last row is an ordinary string because
  // a raw one would keep \xff as four characters.
  const std::string_view cases[] = {
      "",
      "null",
      "[]",
      R"("text")",
      R"({"version":1)",
      R"({"version":1} trailing)",
      R"({"version":"1"})",
      R"({"version":1.5})",
      R"({"version":18446744073709551615})",
      R"({"nonce":5})",
      R"({"duplicate":"true"})",
      R"({"chats":"a"})",
      R"({"chats":[1]})",
      R"({"notice":"x"})",
      R"({"notice":{"id":1}})",
      R"({"notice":{"title":true}})",
      R"({"notice":[]})",
      R"({"type":["a"]})",
      R"({"x":{}})",
      R"({"chats":["a",null]})",
      R"({"notice":{"id":{"deeper":1}}})",  // past the depth bound
      R"({"chats":[["a"]]})",
      "{\"type\":\"\xff\"}",  // not UTF-8
  };
  for (std::string_view text : cases) EXPECT_FALSE(decodePacket(text)) << text;
}

TEST(Packet, EncodesEveryKeyInOrderWithEmptyChatsAsNull) {
  packet p{.Version = 1, .Nonce = "n", .Type = "exit-ready"};
  const std::string text = encodePacket(p);
  EXPECT_TRUE(text.starts_with(R"({"version":1,"nonce":"n","type":"exit-ready","session":"",)"))
      << text;
  // The closing brace in the pattern also pins notificationCount as the last key.
  EXPECT_NE(text.find(R"("chats":null,"notificationCount":0})"), std::string::npos) << text;
  p.Chats = {"c"};
  auto back = decodePacket(encodePacket(p));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Chats, p.Chats);
  EXPECT_EQ(back->Type, "exit-ready");
}

TEST(Scripts, PageControlledTextsComeOutAsJSONLiterals) {
  // In the U+2028 row the input holds the real characters, while the raw string expected holds the
  // six-character escapes spelled out.
  struct {
    std::string_view text;
    std::string_view literal;
  } const cases[] = {
      {"plain", R"("plain")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"</script><script>alert(1)</script>",
       R"("\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e")"},
      {"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"line\nfeed\ttab", R"("line\nfeed\ttab")"},
      {"x&y", R"("x\u0026y")"},
      {"');alert(1);//", R"("');alert(1);//")"},
      {"é", "\"é\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonLiteral(c.text), c.literal) << c.text;
    // Whatever it holds, the literal reads back as the same text.
    EXPECT_EQ(nlohmann::json::parse(jsonLiteral(c.text)).get<std::string>(), c.text);
  }
}

TEST(Scripts, CallTextsAsThePageExpectsThem) {
  const std::string n = "abc";
  // The quote in the address and the tags in other rows show that arguments are escaped inside a
  // full call too, not just by jsonLiteral on its own.
  struct {
    std::string got;
    std::string_view want;
  } const cases[] = {
      {tickCall(n, false), R"(window.__koravelTick?.("abc"))"},
      {tickCall(n, true), R"(window.__koravelTick?.("abc",true))"},
      {openTabCall(n, "https://k/x\"y", true),
       R"(window.__koravelOpenTab?.("abc","https://k/x\"y",true))"},
      {openChatTabCall(n), R"(window.__koravelOpenChatTab?.("abc"))"},
      {closeTabCall(n, 12), R"(window.__koravelCloseTab?.("abc",12))"},
      {refreshAppearanceCall(n),
       R"(if(window.__koravelRefreshAppearance){window.__koravelRefreshAppearance("abc")})"
       R"(else{window.__koravelAppearanceSync?.refresh()})"},
      {showResultCall("saved </script>"), R"(window.showResult("saved \u003c/script\u003e"))"},
      {updateSettingsCall({{"server", "<x>"}}),
       R"(window.__koravelUpdateSettings?.({"server":"\u003cx\u003e"}))"},
      {guardScript("https://k", "f()"), R"(if(location.origin==="https://k"){f()})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

  // Keys are expected in alphabetical order, as plain nlohmann::json sorts them, and not in the
  // order of the struct.
  EXPECT_EQ(desktopStateCall(n, {.chatVisible = true,
                                 .unreadChats = 2,
                                 .unreadNotifications = 3,
                                 .chatActivity = 4,
                                 .notificationActivity = 5}),
            R"(window.__koravelDesktopState?.("abc",{"chatActivity":4,"chatVisible":true,)"
            R"("notificationActivity":5,"unreadChats":2,"unreadNotifications":3}))");
  EXPECT_EQ(preferencesCall(n, true, false),
            R"(window.__koravelPreferences?.("abc",{"alwaysShowScrollbars":true,)"
            R"("notifications":false}))");
}

TEST(Scripts, CutsByCharactersNotBytes) {
  // é takes two bytes, so a cut after two bytes would split it.
  EXPECT_EQ(firstCharacters("héllo", 2), "hé");
  EXPECT_EQ(firstCharacters("abc", 10), "abc");
  // Eight bytes but six characters, as é and · take two each.
  EXPECT_EQ(characterCount("héllo·"), 6u);
  EXPECT_EQ(firstCharacters("", 3), "");
}

}  // namespace
}  // namespace koravel::desktop
