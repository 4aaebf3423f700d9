#include "framework/internal/jsondecode/jsondecode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenro::internal::jsondecode {
namespace {

std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JSONDecode, ValuesAndMalformedTexts) {
  const struct {
    const char* text;
    const char* expected;  // the value written back; null for a refusal
  } cases[] = {
      {R"({"a":[1,-2,3.5,"x",true,null],"b":{}})", R"({"a":[1,-2,3.5,"x",true,null],"b":{}})"},
      {" \t\r\n[] \n", "[]"},
      {"\"text\"", "\"text\""},
      {"42", "42"},
      {"null", "null"},
      {"", nullptr},
      {"   ", nullptr},
      {"{", nullptr},
      {"[1,]", nullptr},
      {"{} {}", nullptr},
      {"[1] x", nullptr},
      {"{'a':1}", nullptr},
      {"\"\xff\"", nullptr},
      {"\"a\\ud800\"", nullptr},
  };
  for (const auto& c : cases) {
    Result<nlohmann::json> value = Decode(c.text);
    if (c.expected == nullptr) {
      ASSERT_FALSE(value) << c.text;
      EXPECT_NE(value.error().Text().find("parse error"), std::string::npos)
          << value.error().Text();
      EXPECT_FALSE(errs::Is(value.error(), ErrTooDeep())) << c.text;
    } else {
      ASSERT_TRUE(value) << c.text << ": " << value.error().Text();
      EXPECT_EQ(value->dump(), c.expected);
    }
  }
}

// A NUL byte ends the text for the library itself; here the whole buffer is the text, so a valid
// value with a NUL and anything after it (a packet with a second one smuggled behind) is refused.
TEST(JSONDecode, TheWholeBufferIsTheTextANulIncluded) {
  using namespace std::string_literals;
  const std::string cases[] = {
      "{}\0"s, "{\"a\":1}\0{\"a\":2}"s, "[1] \0 x"s, "42\0"s, "\0"s, "[1,\0 2]"s, "\"a\0b\""s,
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    Result<nlohmann::json> value = Decode(text);
    ASSERT_FALSE(value) << value->dump();
    EXPECT_NE(value.error().Text().find("parse error"), std::string::npos) << value.error().Text();
  }
}

TEST(JSONDecode, DepthBound) {
  const struct {
    std::string text;
    std::optional<std::size_t> max;
    bool accepted;
  } cases[] = {
      {nested(4), 4, true},
      {nested(5), 4, false},
      {R"({"a":{"b":[1]},"c":[[2]]})", 3, true},
      {R"({"a":{"b":[1]},"c":[[[2]]]})", 3, false},
      {"7", 0, true},
      {"[]", 0, false},
      {"{}", 1, true},
      {nested(10000), std::nullopt, true},
      {nested(10000), 9999, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    Result<nlohmann::json> value = Decode(c.text, {.MaxDepth = c.max});
    EXPECT_EQ(value.has_value(), c.accepted) << (value ? "" : value.error().Text());
    if (!value) {
      EXPECT_TRUE(errs::Is(value.error(), ErrTooDeep())) << value.error().Text();
      EXPECT_EQ(value.error().Text(), fmt::format("JSON nests deeper than {} levels", *c.max));
    }
  }
}

TEST(JSONDecode, TooDeepIsRefusedBeforeTheRestIsRead) {
  // What follows the level past the bound is never looked at: the text's own fault there, which a
  // full parse would report, is not what the refusal says.
  std::string text = std::string(100'000, '[') + "not json";
  Result<nlohmann::json> value = Decode(text, {.MaxDepth = 4});
  ASSERT_FALSE(value);
  EXPECT_TRUE(errs::Is(value.error(), ErrTooDeep())) << value.error().Text();
  Result<nlohmann::json> unbounded = Decode("[[[[[not json", {});
  ASSERT_FALSE(unbounded);
  EXPECT_FALSE(errs::Is(unbounded.error(), ErrTooDeep()));
}

// Counts the numbers it sees and refuses the first string with an error of its own.
struct numberCounter {
  using json = nlohmann::json;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return ++numbers, true; }
  bool number_unsigned(json::number_unsigned_t) { return ++numbers, true; }
  bool number_float(json::number_float_t, const json::string_t&) { return ++numbers, true; }
  bool string(json::string_t& value) {
    refused = Error("no strings: " + value);
    return false;
  }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(json::string_t&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  [[nodiscard]] std::optional<Error> error() const { return refused; }

  int numbers = 0;
  std::optional<Error> refused;
};

TEST(JSONDecode, StreamHandsEveryEventToTheReaderWithTheSameBoundAndErrors) {
  numberCounter counted;
  ASSERT_TRUE(Stream(R"({"a":[1,2.5],"b":3})", counted, {.MaxDepth = 2}));
  EXPECT_EQ(counted.numbers, 3);

  numberCounter refusing;
  Result<> stopped = Stream(R"([1,"x",2])", refusing);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().Text(), "no strings: x");
  EXPECT_EQ(refusing.numbers, 1);

  numberCounter bounded;
  Result<> deep = Stream("[[1]]", bounded, {.MaxDepth = 1});
  ASSERT_FALSE(deep);
  EXPECT_TRUE(errs::Is(deep.error(), ErrTooDeep()));
  EXPECT_EQ(bounded.numbers, 0);

  numberCounter malformed;
  Result<> broken = Stream("[1,", malformed);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().Text().find("parse error"), std::string::npos);

  // A valid value followed by a NUL and more: refused before the reader sees any of it.
  numberCounter trailing;
  Result<> smuggled = Stream(std::string_view("[1]\0[2]", 8), trailing);
  ASSERT_FALSE(smuggled);
  EXPECT_NE(smuggled.error().Text().find("parse error"), std::string::npos);
  EXPECT_EQ(trailing.numbers, 0);
}

}  // namespace
}  // namespace fenro::internal::jsondecode
