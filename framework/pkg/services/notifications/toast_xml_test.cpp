/*
 * Pins down the toast documents and payloads as exact text, so a change of attribute order,
 * indentation or error wording fails here. The ToastXML tests build documents from options and
 * compare them, their escapes or their refusals. The ToastPayload test goes the other way, feeding
 * encoded arguments and user inputs to parseNotificationResponse. The launch argument is mostly a
 * plain "L", because buildToastXML writes it without looking inside, and the button payloads are
 * checked against encodePayload itself.
 */
#include "framework/pkg/services/notifications/toast_xml.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/internal/base64/base64.hpp"
#include "framework/pkg/services/notifications/xml_writer.hpp"

namespace fenro::services::notifications {
namespace {

// EXPECT is used because gtest's ASSERT macros need a function returning void; value_or then keeps
// a failed encoding from being dereferenced, and the test goes on with an empty text.
std::string payloadOf(std::string_view action, const NotificationOptions& options) {
  Result<std::string> payload = encodePayload(action, options);
  EXPECT_TRUE(payload.has_value());
  return payload.value_or("");
}

// Two buttons and a reply field give three action elements after the input. Destructive has no
// counterpart in the document: "Mute" is expected with the same attributes as "Open".
const NotificationCategory replyCategory{
    .ID = "chat",
    .Actions = {{.ID = "open", .Title = "Open"},
                {.ID = "mute", .Title = "Mute", .Destructive = true}},
    .HasReplyField = true,
    .ReplyPlaceholder = "Say something",
    .ReplyButtonTitle = "Send",
};

// Compares whole documents, so the order of visual, audio, actions and header is fixed along with
// that of the attributes within each element.
TEST(ToastXML, LaysTheDocumentOutInTheFixedOrderAndIndentation) {
  const NotificationOptions plain{.ID = "1", .Title = "A", .Body = "B"};
  // One toast covers the choices about images and sound. The subtitle must not appear, silence
  // must beat the name "Mail", the attachment with an empty path must vanish, and of the other
  // four only "hero" and "appLogoOverride" get a placement.
  const NotificationOptions rich{
      .ID = "2",
      .Title = "T",
      .Subtitle = "not shown",
      .Sound = NotificationSound{.Silent = true, .Name = "Mail"},
      .Attachments = {{.Path = "C:\\img\\hero.png", .Type = "hero"},
                      {.Path = ""},
                      {.Path = "C:\\img\\in.png", .Type = "inline"},
                      {.Path = "file:///C:/img/logo.png", .Type = "appLogoOverride"},
                      {.Path = "C:\\img\\plain.png"}},
      .ThreadID = "team",
      .InterruptionLevel = "critical",
  };
  // Without a body there is just one text element. CategoryID alone brings no buttons:
  // buildToastXML goes by the category passed beside the options, and the id travels only inside
  // the payloads.
  const NotificationOptions reply{.ID = "3",
                                  .Title = "Q",
                                  .CategoryID = "chat",
                                  .Sound = NotificationSound{.Name = "Mail"},
                                  .InterruptionLevel = "timeSensitive"};
  // With no title the body is the first text, and it must not pick up the title's line limit. The
  // sound already has a known prefix and must pass through unchanged.
  const NotificationOptions emptyCategory{
      .ID = "4", .Body = "only body", .Sound = NotificationSound{.Name = "ms-appx:///a.wav"}};

  struct testCase {
    const char* name;
    NotificationOptions options;
    std::optional<NotificationCategory> category;
    std::string want;
  };
  const std::vector<testCase> cases = {
      {"title and body", plain, std::nullopt,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<toast activationType=\"foreground\" launch=\"L\" duration=\"short\">\n"
       "  <visual>\n"
       "    <binding template=\"ToastGeneric\">\n"
       "      <text hint-maxLines=\"1\">A</text>\n"
       "      <text>B</text>\n"
       "    </binding>\n"
       "  </visual>\n"
       "  <audio src=\"ms-winsoundevent:Notification.Default\" loop=\"false\"/>\n"
       "</toast>"},
      {"images, silence, urgent scenario and header", rich, std::nullopt,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<toast activationType=\"foreground\" launch=\"L\" duration=\"short\" scenario=\"urgent\">\n"
       "  <visual>\n"
       "    <binding template=\"ToastGeneric\">\n"
       "      <text hint-maxLines=\"1\">T</text>\n"
       "      <image src=\"C:\\img\\hero.png\" placement=\"hero\"/>\n"
       "      <image src=\"C:\\img\\in.png\"/>\n"
       "      <image src=\"file:///C:/img/logo.png\" placement=\"appLogoOverride\" "
       "hint-crop=\"circle\"/>\n"
       "      <image src=\"C:\\img\\plain.png\"/>\n"
       "    </binding>\n"
       "  </visual>\n"
       "  <audio silent=\"true\"/>\n"
       "  <header id=\"team\" title=\"team\"/>\n"
       "</toast>"},
      {"reply field and buttons", reply, replyCategory,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<toast activationType=\"foreground\" launch=\"L\" duration=\"short\" "
       "scenario=\"reminder\">\n"
       "  <visual>\n"
       "    <binding template=\"ToastGeneric\">\n"
       "      <text hint-maxLines=\"1\">Q</text>\n"
       "    </binding>\n"
       "  </visual>\n"
       "  <audio src=\"ms-winsoundevent:Notification.Mail\" loop=\"false\"/>\n"
       "  <actions>\n"
       "    <input id=\"userText\" type=\"text\" placeHolderContent=\"Say something\"/>\n"
       "    <action content=\"Open\" arguments=\"" +
           payloadOf("open", reply) +
           "\" activationType=\"foreground\"/>\n"
           "    <action content=\"Mute\" arguments=\"" +
           payloadOf("mute", reply) +
           "\" activationType=\"foreground\"/>\n"
           "    <action content=\"Send\" arguments=\"" +
           payloadOf("TEXT_REPLY", reply) +
           "\" activationType=\"foreground\" hint-inputId=\"userText\"/>\n"
           "  </actions>\n"
           "</toast>"},
      {"a category with nothing in it writes no actions", emptyCategory,
       NotificationCategory{.ID = "x"},
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<toast activationType=\"foreground\" launch=\"L\" duration=\"short\">\n"
       "  <visual>\n"
       "    <binding template=\"ToastGeneric\">\n"
       "      <text>only body</text>\n"
       "    </binding>\n"
       "  </visual>\n"
       "  <audio src=\"ms-appx:///a.wav\" loop=\"false\"/>\n"
       "</toast>"},
  };
  // ASSERT guards the dereference below it and ends the test at the first document that fails to
  // build, while a mere mismatch lets the later cases run.
  for (const testCase& c : cases) {
    Result<std::string> xml = buildToastXML(c.options, "L", c.category);
    ASSERT_TRUE(xml.has_value()) << c.name << ": " << xml.error().Text();
    EXPECT_EQ(*xml, c.want) << c.name;
  }
}

// Puts markup characters into each place a caller's text can reach: title, body, path, placement,
// thread, launch, placeholder and button titles. The attachment type shows that an unknown
// placement is written as given, only escaped.
TEST(ToastXML, EscapesEveryTextAndAttributeValue) {
  const NotificationOptions options{
      .ID = "<id & \"1\">",
      .Title = "<b>Tom & \"Jerry\"</b> 'x'",
      .Body = "line one\nline two\r\tend > start",
      .Attachments = {{.Path = "C:\\a&b\\\"q\".png", .Type = "hero'<"}},
      .ThreadID = "a\tb\nc",
  };
  const NotificationCategory category{
      .Actions = {{.ID = "x", .Title = "Yes & <no>"}},
      .HasReplyField = true,
      .ReplyPlaceholder = "\"say\"",
      .ReplyButtonTitle = "it's",
  };
  Result<std::string> xml = buildToastXML(options, "launch&<", category);
  ASSERT_TRUE(xml.has_value()) << xml.error().Text();
  // Text and attributes escape differently. Quotes stay bare in text but not in attributes. A tab
  // or line feed in an attribute becomes a character reference, since an XML parser would
  // otherwise read it as a space; a carriage return in text does too, since it would be read as a
  // line feed.
  for (const char* want : {
           "launch=\"launch&amp;&lt;\"",
           "<text hint-maxLines=\"1\">&lt;b&gt;Tom &amp; \"Jerry\"&lt;/b&gt; 'x'</text>",
           "<text>line one\nline two&#xD;\tend &gt; start</text>",
           "<image src=\"C:\\a&amp;b\\&quot;q&quot;.png\" placement=\"hero&apos;&lt;\"/>",
           "placeHolderContent=\"&quot;say&quot;\"",
           "content=\"Yes &amp; &lt;no&gt;\"",
           "content=\"it&apos;s\"",
           "<header id=\"a&#x9;b&#xA;c\" title=\"a&#x9;b&#xA;c\"/>",
       }) {
    EXPECT_NE(xml->find(want), std::string::npos) << want << "\nin\n" << *xml;
  }
  // The id and the data travel inside the launch payload and come back whole.
  Result<std::string> launch = encodePayload("DEFAULT_ACTION", options);
  ASSERT_TRUE(launch.has_value());
  Result<NotificationPayload> back = decodePayload(*launch);
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  EXPECT_EQ(back->Options.ID, options.ID);
  EXPECT_EQ(back->Options.Body, options.Body);
}

// Checks the complete message, which names the failing step, the element, the attribute if there
// is one, and the offset of the offending byte, counted from 0 within that value.
TEST(ToastXML, RefusesTextsThatNoDocumentCanHold) {
  struct testCase {
    const char* name;
    NotificationOptions options;
    std::string wantError;
  };
  // The offsets follow from the texts: "caf" takes bytes 0 to 2, so the bad byte is 3, and the
  // path has "C:\" before its overlong pair, again 3.
  const std::vector<testCase> cases = {
      {"title not UTF-8",
       {.ID = "1", .Title = "caf\xe9"},
       "failed to marshal toast xml: text of <text>: text is not valid UTF-8 (byte 3)"},
      {"body with a control character",
       {.ID = "1", .Title = "A", .Body = "a\x01z"},
       "failed to marshal toast xml: text of <text>: text holds U+0001, which XML does not allow "
       "(byte 1)"},
      {"overlong form in a path",
       {.ID = "1", .Title = "A", .Attachments = {{.Path = "C:\\\xc0\xaf"}}},
       "failed to marshal toast xml: attribute \"src\" of <image>: text is not valid UTF-8 (byte "
       "3)"},
      {"a surrogate in the thread",
       {.ID = "1", .Title = "A", .ThreadID = "\xed\xa0\x80"},
       "failed to marshal toast xml: attribute \"id\" of <header>: text is not valid UTF-8 (byte "
       "0)"},
      {"a non-character",
       {.ID = "1", .Title = "\xef\xbf\xbe"},
       "failed to marshal toast xml: text of <text>: text holds U+FFFE, which XML does not allow "
       "(byte 0)"},
  };
  for (const testCase& c : cases) {
    Result<std::string> xml = buildToastXML(c.options, "L", std::nullopt);
    ASSERT_FALSE(xml.has_value()) << c.name << " gave\n" << *xml;
    EXPECT_EQ(xml.error().Text(), c.wantError) << c.name;
  }

  // A button's title is not part of the options, so encoding its payload succeeds and the refusal
  // comes from the document writer.
  const NotificationCategory badButton{.Actions = {{.ID = "x", .Title = "\x1f"}}};
  Result<std::string> xml = buildToastXML({.ID = "1", .Title = "A"}, "L", badButton);
  ASSERT_FALSE(xml.has_value());
  EXPECT_EQ(xml.error().Text(),
            "failed to marshal toast xml: attribute \"content\" of <action>: text holds U+001F, "
            "which XML does not allow (byte 0)");

  // The id and the data reach the document only through the payload, whose JSON must be UTF-8.
  for (const NotificationOptions& options :
       {NotificationOptions{.ID = "\xff", .Title = "A"},
        NotificationOptions{.ID = "1", .Title = "A", .Data = {{"k", "\xfe"}}},
        NotificationOptions{.ID = "1", .Title = "A", .Data = {{"\xc3", "v"}}}}) {
    // The bad byte sits in the id, in a data value and in a data key, so keys are covered as well
    // as values. encodePayload gives the bare message; its callers add the context.
    Result<std::string> payload = encodePayload("DEFAULT_ACTION", options);
    ASSERT_FALSE(payload.has_value());
    EXPECT_EQ(payload.error().Text(), "text is not valid UTF-8");
  }
  // The title is fine and the data is never written to the document, so it is the button that
  // makes this fail: its payload takes in the whole options. Without a category the same options
  // would build.
  Result<std::string> withButton =
      buildToastXML({.ID = "1", .Title = "A", .Data = {{"k", "\xfe"}}}, "L",
                    NotificationCategory{.Actions = {{.ID = "x", .Title = "X"}}});
  ASSERT_FALSE(withButton.has_value());
  EXPECT_EQ(withButton.error().Text(), "failed to encode action payload: text is not valid UTF-8");
}

TEST(ToastXML, CheckXMLTextTakesEveryCharacterXMLAllows) {
  // These sit at the edges of what is allowed: the empty text, the three permitted control
  // characters, U+FFFD just below the non-characters, U+10FFFF as the last code point, and U+E000,
  // the first after the surrogates.
  for (const char* ok : {"", "plain", "\t\n\r", "\xc3\xa9", "\xe2\x82\xac", "\xef\xbf\xbd",
                         "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf", "\xee\x80\x80"}) {
    EXPECT_TRUE(checkXMLText(ok).has_value()) << ok;
  }
  // In turn: two forbidden control characters, sequences cut short after one and two bytes,
  // U+110000 just past the last code point, a five-byte form, the non-character U+FFFF, and a
  // continuation byte on its own.
  for (const char* bad : {"\x01", "\x0b", "\xc3", "\xe2\x82", "\xf4\x90\x80\x80",
                          "\xf8\x88\x80\x80\x80", "\xef\xbf\xbf", "\x80"}) {
    EXPECT_FALSE(checkXMLText(bad).has_value()) << bad;
  }
}

// Follows a reply from encoding to response: the options come back out of the arguments, while the
// typed text comes only from the inputs.
TEST(ToastPayload, AnActivationGivesBackTheToastWithItsActionAndReply) {
  const NotificationOptions options{.ID = "42",
                                    .Title = "A",
                                    .Subtitle = "s",
                                    .Body = "B",
                                    .CategoryID = "chat",
                                    .Data = {{"room", "general"}, {"count", 3}}};
  Result<std::string> args = encodePayload("TEXT_REPLY", options);
  ASSERT_TRUE(args.has_value());
  // "other" must be skipped and the first "userText" taken, so the answer is "hello" and not "x".
  const NotificationResult result =
      parseNotificationResponse(*args, {{"other", "no"}, {"userText", "hello"}, {"userText", "x"}});
  ASSERT_FALSE(result.Error.has_value());
  EXPECT_EQ(result.Response,
            (NotificationResponse{.ID = "42",
                                  .ActionIdentifier = "TEXT_REPLY",
                                  .CategoryID = "chat",
                                  .Title = "A",
                                  .Subtitle = "s",
                                  .Body = "B",
                                  .UserText = "hello",
                                  .UserInfo = {{"room", "general"}, {"count", 3.0}}}));

  // Whatever the stage of the failure, the response must stay at its defaults, so no half-read
  // toast reaches the handler.
  for (const char* bad : {"not base64!", "bm90IGpzb24=", "WzFd"}) {
    const NotificationResult failed = parseNotificationResponse(bad, {});
    ASSERT_TRUE(failed.Error.has_value()) << bad;
    EXPECT_EQ(failed.Response, NotificationResponse{}) << bad;
  }
  // Arguments from another process nesting deeper than any toast are refused unread.
  const auto nested = [](std::size_t depth) {
    // Three objects are open around the arrays: the outer one, "payload" and "data". The total
    // nesting is therefore depth + 3.
    const std::string json = R"({"action":"a","payload":{"id":"1","data":{"k":)" +
                             std::string(depth, '[') + "\"x]\"" + std::string(depth, ']') + "}}}";
    return internal::base64::Encode(
        std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
  };
  // 61 arrays and 3 objects make exactly 64 levels, which must still pass, as only a deeper text
  // is refused.
  EXPECT_FALSE(parseNotificationResponse(nested(maxPayloadDepth - 3), {}).Error.has_value());
  const NotificationResult deep = parseNotificationResponse(nested(100000), {});
  ASSERT_TRUE(deep.Error.has_value());
  EXPECT_EQ(deep.Error->Text(),
            "failed to unmarshal notification payload: JSON nested deeper than 64 levels");

  // Only the prefixes are compared, which is enough to show which stage refused the argument.
  EXPECT_TRUE(parseNotificationResponse("not base64!", {})
                  .Error->Text()
                  .starts_with("failed to decode base64 payload: "));
  EXPECT_TRUE(parseNotificationResponse("bm90IGpzb24=", {})
                  .Error->Text()
                  .starts_with("failed to unmarshal notification payload: "));
}

}  // namespace
}  // namespace fenro::services::notifications
