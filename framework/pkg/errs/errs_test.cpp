/*
 * Pins down the text, matching and wrapping rules of the error values. Errors are built through
 * the formatting helpers, then read back through Text(), Msg(), ErrorType() and Cause(), or
 * searched with Is, HasKind and As, which look along the chain of causes. A small Detail subclass
 * stands in for error kinds that compare by value, and the last tests cover Result<T> and Quote.
 */
#include "framework/pkg/errs/errs.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenro::errs {
namespace {

// Dereferencing the Wrap results in the table is allowed because each of them is given a cause;
// without one the optional would be empty.
TEST(Errs, TextJoinsKindMessageAndCause) {
  const Error parse = Errorf("unexpected end of input at {}", 7);
  struct Case {
    Error err;
    std::string want;
  };
  const Case cases[] = {
      {NewInvalidWindowCallErrorf("x"), "Invalid window call: x"},
      {NewInvalidAndroidCallErrorf("{} of {}", 1, "two"), "Invalid Android call: 1 of two"},
      {*WrapInvalidEventsCallErrorf(parse, "error parsing event"),
       "Invalid events call: error parsing event: unexpected end of input at 7"},
      // A framework error keeps every separator, whatever part is empty.
      {NewInvalidWindowCallErrorf(""), "Invalid window call: "},
      {*WrapInvalidBindingCallErrorf(Error("lost"), ""), "Invalid binding call: : lost"},
      {*WrapInvalidRuntimeCallErrorf(Error(""), "reading"), "Invalid runtime call: reading: "},
      {*WrapInvalidScreensCallErrorf(Error(""), ""), "Invalid screens call: : "},
      // A plain error leaves out what is empty.
      {Wrapf(parse, "loading {}", "settings.json"),
       "loading settings.json: unexpected end of input at 7"},
      {Error("", parse), parse.Text()},
      {Error("reading", Error("")), "reading"},
      {Error(""), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.err.Text(), c.want) << c.want;

  auto wrapped = WrapInvalidEventsCallErrorf(parse, "error parsing event");
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->Msg(), "error parsing event");
  EXPECT_EQ(wrapped->ErrorType(), InvalidEventsCall);

  // WithText takes the text as final, so the cause shows up once, inside the brackets, and is not
  // appended again. It still has to be linked as the cause for Is to find it.
  auto framed = WithText("failed (" + parse.Text() + ") twice", parse);
  EXPECT_EQ(framed.Text(), "failed (unexpected end of input at 7) twice");
  EXPECT_TRUE(Is(framed, parse));
}

// One line per Wrap helper, since the macro is expanded separately for each kind. A new
// FENRO_ERRS_WRAP line needs its own check here.
TEST(Errs, WrapWithoutCauseGivesNoError) {
  EXPECT_FALSE(WrapInvalidWindowCallErrorf(std::nullopt, "x"));
  EXPECT_FALSE(WrapInvalidBrowserCallErrorf(std::nullopt, "x"));
  EXPECT_FALSE(WrapInvalidScreensCallErrorf(std::nullopt, "x"));
  EXPECT_FALSE(WrapInvalidDialogCallErrorf(std::nullopt, "x"));
  EXPECT_FALSE(WrapInvalidContextMenuCallErrorf(std::nullopt, "x"));
  EXPECT_FALSE(WrapInvalidBindingCallErrorf(std::nullopt, "x"));
  EXPECT_FALSE(WrapBindingCallFailedErrorf(std::nullopt, "x"));
  EXPECT_FALSE(WrapInvalidEventsCallErrorf(std::nullopt, "x"));
  EXPECT_FALSE(WrapInvalidRuntimeCallErrorf(std::nullopt, "x"));
}

TEST(Errs, CausesStayReachableByIdentityAndKind) {
  const Error sentinel("runtime not found");
  const Error lookalike("runtime not found");
  // Builds three levels: the plain "window 3", then the browser call error, then the sentinel. The
  // kind and the sentinel are thus both below the outermost error.
  Error chain =
      Wrapf(*WrapInvalidBrowserCallErrorf(sentinel, "creating environment"), "window {}", 3);

  EXPECT_TRUE(Is(chain, sentinel));
  EXPECT_TRUE(Is(sentinel, Error(sentinel)));  // a copy keeps the identity
  EXPECT_FALSE(Is(chain, lookalike));          // the same text is not the same error
  EXPECT_TRUE(HasKind(chain, InvalidBrowserCall));
  EXPECT_FALSE(HasKind(chain, InvalidWindowCall));
  ASSERT_NE(chain.Cause(), nullptr);
  EXPECT_EQ(chain.Unwrap(), chain.Cause());
  EXPECT_EQ(chain.Cause()->Cause()->Text(), "runtime not found");
}

// An error kind that is equal by value, as system error codes are.
class CodeDetail : public Detail {
 public:
  // The message is built from the parameter, not the member of the same name, which is still
  // uninitialised while the base class is being constructed.
  explicit CodeDetail(unsigned code) : Detail("", "code " + std::to_string(code), {}), code(code) {}
  bool Matches(const Detail& target) const override {
    const auto* other = dynamic_cast<const CodeDetail*>(&target);
    // The null check has to come first: the cast gives nullptr for a target of another type, which
    // then simply does not match.
    return other != nullptr && other->code == code;
  }
  unsigned code;
};

TEST(Errs, DetailKindsMatchAndConvertThroughTheChain) {
  Error code5(std::make_shared<CodeDetail>(5));
  Error chain = Wrapf(code5, "opening key");

  // This is a separate object with the same code, so comparing identities would fail; the match
  // comes from the CodeDetail override.
  EXPECT_TRUE(Is(chain, Error(std::make_shared<CodeDetail>(5))));
  EXPECT_FALSE(Is(chain, Error(std::make_shared<CodeDetail>(6))));
  const auto* found = As<CodeDetail>(chain);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->code, 5u);
  EXPECT_EQ(As<CodeDetail>(Error("plain")), nullptr);
}

TEST(Errs, ResultCarriesValueOrError) {
  auto half = [](int n) -> Result<int> {
    if (n % 2 != 0) return std::unexpected(Errorf("{} is odd", n));
    return n / 2;
  };
  EXPECT_EQ(half(8).value(), 4);
  EXPECT_EQ(half(3).error().Text(), "3 is odd");
}

TEST(Errs, QuoteEscapesWhatCouldEndOrBreakTheQuotedText) {
  const struct {
    std::string text, quoted;
  } cases[] = {
      {"", R"("")"},
      {"Ctrl+K", R"("Ctrl+K")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"line\none\r\t", R"("line\none\r\t")"},
      {std::string("\x01\x7f", 2), R"("\x01\x7f")"},
      // UTF-8 stays as it is.
      {"\xc3\xbc", "\"\xc3\xbc\""},
  };
  // The backslash and the quote must both be escaped: a"b\c becomes a\"b\\c between its outer
  // quotes.
  for (const auto& c : cases) EXPECT_EQ(Quote(c.text), c.quoted) << c.quoted;
}

}  // namespace
}  // namespace fenro::errs
