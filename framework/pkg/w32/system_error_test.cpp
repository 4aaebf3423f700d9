/*
 * Checks that system errors are equal by code, also when wrapped, and that their text falls back
 * to the number.
 */
#include "framework/pkg/w32/system_error.hpp"

#include <gtest/gtest.h>

namespace fenro::w32 {
namespace {

TEST(SystemError, EqualByCodeThroughWrapping) {
  Error denied = errs::Wrapf(NewSystemError(5), "opening key");
  EXPECT_TRUE(errs::Is(denied, NewSystemError(5)));
  EXPECT_FALSE(errs::Is(denied, NewSystemError(2)));
  ASSERT_NE(AsSystemError(denied), nullptr);
  EXPECT_EQ(AsSystemError(denied)->Code(), 5u);
  EXPECT_EQ(AsSystemError(Error("plain")), nullptr);
}

TEST(SystemError, TextIsTheSystemMessageOrTheCode) {
  // The system has no message for this code, so the fallback prints it as an unsigned decimal, not
  // as a negative number.
  EXPECT_EQ(NewSystemError(0xDEADBEEFu).Text(), "winapi error #3735928559");
#ifdef _WIN32
  // ERROR_FILE_NOT_FOUND has a message on every Windows, Wine included; line ends are trimmed.
  std::string text = NewSystemError(2).Text();
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find("winapi error"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
#endif
}

}  // namespace
}  // namespace fenro::w32
