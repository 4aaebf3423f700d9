/*
 * Pins the portable rules with tables of inputs and expected answers: identifier parsing, result
 * codes, shared errors, the warning text, reason phrases and version gates. Most loops print the
 * failing input, so a broken row can be found without a debugger.
 */
#include "framework/internal/webview2/pkg/edge/conventions.hpp"

#include <gtest/gtest.h>

#include <string>

#include "framework/pkg/w32/system_error.hpp"

namespace fenro::internal::webview2::edge {
namespace {

// The value that the texts of the first test must all produce, written field by field so that it
// does not depend on the parser.
const Guid kController = {
    0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};

// Covers the braced, hyphenated and bare forms, with upper, lower and mixed case digits.
TEST(NewGUID, AcceptsTheThreeFormsInAnyCase) {
  const char* texts[] = {
      "{4D00C0D1-9434-4EB6-8078-8697A560334F}", "4D00C0D1-9434-4EB6-8078-8697A560334F",
      "{4d00c0d1-9434-4eb6-8078-8697a560334f}", "4D00C0D194344EB680788697A560334F",
      "{4d00C0d1-9434-4Eb6-8078-8697a560334F}",
  };
  for (const char* text : texts) {
    auto guid = NewGUID(text);
    ASSERT_NE(guid, nullptr) << text;
    EXPECT_EQ(*guid, kController) << text;
  }
}

TEST(NewGUID, RefusesMalformedTexts) {
  // The rows stop at different checks. Lengths such as 37, 31, 33, 34 and 0 match no form; the
  // round brackets have the right length and fail the brace test; the hyphen moved by one place
  // keeps 36 characters and fails at index 8. The letter G and the blank get as far as digit
  // decoding.
  const char* texts[] = {
      "{4D00C0D1-9434-4EB6-8078-8697A560334F",   // closing brace missing (37)
      "4D00C0D1-9434-4EB6-8078-8697A560334F}",   // opening brace missing (37)
      "(4D00C0D1-9434-4EB6-8078-8697A560334F)",  // wrong brackets
      "4D00C0D19-434-4EB6-8078-8697A560334F",    // hyphen moved by one place
      "4D00C0D1-9434-4EB6-8078-8697A56033-4F",   // hyphen in the last group
      "4D00C0D1-9434-4EB6-8078-8697A560334G",    // letter g
      "4D00C0D1+9434-4EB6-8078-8697A560334F",    // other separator
      "4D00C0D194344EB680788697A560334",         // 31 digits
      "4D00C0D194344EB680788697A560334F0",       // 33 digits
      "4D00C0D194344EB6 0788697A560334F",        // blank among the digits
      "{4D00C0D194344EB680788697A560334F}",      // braces around the bare form
      "",
  };
  for (const char* text : texts) EXPECT_EQ(NewGUID(text), nullptr) << text;
}

TEST(NewGUID, FillsTheFieldsInTextOrder) {
  // Every byte of this text is different, so a swapped byte or a field filled from the wrong place
  // changes at least one expectation.
  auto guid = NewGUID("01234567-89ab-cdef-0011-223344556677");
  ASSERT_NE(guid, nullptr);
  EXPECT_EQ(guid->Data1, 0x01234567u);
  EXPECT_EQ(guid->Data2, 0x89ab);
  EXPECT_EQ(guid->Data3, 0xcdef);
  const std::array<std::uint8_t, 8> data4 = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  EXPECT_EQ(guid->Data4, data4);
}

TEST(CheckHRESULT, EveryNonZeroCodeFailsWithItsSystemError) {
  struct Case {
    std::int32_t hr;
    bool fails;          // by the general rule
    bool failsNegative;  // by the composition controller's rule
  };
  // Codes 1 and 2 are where the two rules part: non-zero, but not negative. The last two have the
  // top bit set, so they are negative as 32-bit integers and fail under both.
  const Case cases[] = {
      {0, false, false},
      {1, true, false},  // S_FALSE
      {2, true, false},
      {static_cast<std::int32_t>(0x80004002), true, true},
      {static_cast<std::int32_t>(0x80070057), true, true},
  };
  for (const auto& c : cases) {
    const auto general = checkHRESULT(c.hr);
    ASSERT_EQ(!general.has_value(), c.fails) << c.hr;
    if (!general) {
      // The error must keep the original code and not just its message, since callers recover the
      // code through AsSystemError.
      const auto* sys = w32::AsSystemError(general.error());
      ASSERT_NE(sys, nullptr);
      EXPECT_EQ(sys->Code(), static_cast<std::uint32_t>(c.hr));
      EXPECT_EQ(general.error().Text(), w32::systemMessage(static_cast<std::uint32_t>(c.hr)));
    }
    EXPECT_EQ(!checkNegativeHRESULT(c.hr).has_value(), c.failsNegative) << c.hr;
  }
}

TEST(UnknownResult, IsOneValueMatchedByIdentity) {
  EXPECT_EQ(errUnknownResult().Text(), "unknown error");
  // Wrapping with context keeps the match, while a separate error with the same words does not
  // match. Replacing the shared object with one built on each call would break this.
  EXPECT_TRUE(errs::Is(errs::Wrapf(errUnknownResult(), "context"), errUnknownResult()));
  EXPECT_FALSE(errs::Is(Error("unknown error"), errUnknownResult()));
}

TEST(CoInitializeWarning, PrintsEightLowerCaseHexDigits) {
  // Both inputs are negative as signed integers, so a lost cast to unsigned would show as a minus
  // sign. The second also fixes the letter case, as FFFF must print as ffff.
  EXPECT_EQ(coInitializeWarning(static_cast<std::int32_t>(0x80010106)),
            "Warning: CoInitializeEx call failed: E=80010106");
  EXPECT_EQ(coInitializeWarning(static_cast<std::int32_t>(0x8000FFFF)),
            "Warning: CoInitializeEx call failed: E=8000ffff");
}

TEST(HttpReasonPhrase, KnownCodesAndGaps) {
  struct Case {
    int code;
    std::string want;
  };
  // 299 lies in the success range but has no phrase, so the answer is empty and not a general text
  // for its class.
  const Case cases[] = {
      {200, "OK"}, {404, "Not Found"}, {500, "Internal Server Error"}, {299, ""}, {0, ""},
      {-1, ""}};
  for (const auto& c : cases) EXPECT_EQ(httpReasonPhrase(c.code), c.want) << c.code;
}

TEST(HasCapability, OpensAtTheMinimumAndStaysShutBelowItOrOnAnUnreadableVersion) {
  struct Case {
    std::string_view runtime;
    std::string_view minimum;
    bool want;
  };
  // Includes versions equal to the minimum and one step below it in the last part (40 against 39).
  // The row with 90 against 100 needs a numeric comparison, since as text "90" sorts after "100".
  // A suffix after a blank does not pull a version below its minimum, and unreadable versions open
  // nothing.
  const Case cases[] = {
      {"130.0.2849.80", kSwipeNavigationCapability, true},
      {"130.0.2849.80", kAutofillCapability, true},
      {"130.0.2849.80", kAdditionalObjectsCapability, true},
      {"130.0.2849.80", kNonClientRegionCapability, false},
      {"131.0.2903.40", kNonClientRegionCapability, true},
      {"131.0.2903.39", kNonClientRegionCapability, false},
      {"94.0.992.31", kSwipeNavigationCapability, true},
      {"93.0.961.52", kSwipeNavigationCapability, false},
      {"90.0.818.66", kAutofillCapability, false},
      {"100.0.1185.39 beta", kAutofillCapability, true},
      {"", kSwipeNavigationCapability, false},
      {"not a version", kSwipeNavigationCapability, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasCapability(c.runtime, c.minimum), c.want) << c.runtime << " vs " << c.minimum;
  }
  EXPECT_EQ(unsupportedCapabilityError().Text(), "unsupported capability");
  EXPECT_TRUE(errs::Is(unsupportedCapabilityError(), unsupportedCapabilityError()));
  EXPECT_FALSE(errs::Is(Error("unsupported capability"), unsupportedCapabilityError()));
}

}  // namespace
}  // namespace fenro::internal::webview2::edge
