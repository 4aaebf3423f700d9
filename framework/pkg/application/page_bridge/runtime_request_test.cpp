/*
 * Pins down how page arguments convert to each type and how doubles are written as text. Small
 * JSON objects go through Args and AsMap as a page's call would, and all six accessors are read
 * for the same value, so one table row shows which kinds each accepts. Maps built directly from
 * native integers cover the exact 64-bit paths that decoded arguments, being floats, do not take.
 * The last table calls formatNumber by itself.
 */
#include "framework/pkg/application/page_bridge/runtime_request.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace fenro::application {
namespace {

// Each accessor's answer for the value under "v", "missing" when it has none.
struct readings {
  std::string string;
  std::string integer;
  std::string uint8;
  std::string uinteger;
  std::string float64;
  std::string boolean;
  // Compares all six texts, so a row fails if any single accessor changes.
  friend bool operator==(const readings&, const readings&) = default;
};

// gtest finds this operator to print a failed comparison with the accessors named.
std::ostream& operator<<(std::ostream& out, const readings& r) {
  return out << "String " << r.string << ", Int " << r.integer << ", UInt8 " << r.uint8 << ", UInt "
             << r.uinteger << ", Float64 " << r.float64 << ", Bool " << r.boolean;
}

// Turns an accessor's answer into text, so that answers of different types and missing ones
// compare alike.
template <class T>
std::string text(const std::optional<T>& value) {
  if (!value) return "missing";
  if constexpr (std::is_same_v<T, std::string>) {
    return *value;
  } else if constexpr (std::is_same_v<T, bool>) {
    return *value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, double>) {
    return formatNumber(*value);
  } else {
    // The unary plus promotes a uint8_t to int, so it is written as a number.
    return std::to_string(+*value);
  }
}

readings read(const std::string& value) {
  // The value is pasted in as raw JSON, so a row for a text has to carry its own quotes.
  MapArgs args = Args(R"({"v":)" + value + "}").AsMap();
  return {text(args.String("v")), text(args.Int("v")),     text(args.UInt8("v")),
          text(args.UInt("v")),   text(args.Float64("v")), text(args.Bool("v"))};
}

TEST(MapArgs, EachAccessorReadsTheKindsItTakesAndCountsTheRestAsMissing) {
  const std::string m = "missing";
  // The UInt8 column keeps the low byte: 300 - 256 is 44, and 1000000 leaves 64. 1e19 lies between
  // 2^63 and 2^64, so UInt has it and Int does not; 1e20 is beyond both. A quoted "true" or "5" is
  // a text and is not converted.
  const std::vector<std::pair<std::string, readings>> cases = {
      {"2.9", {"2.9", "2", "2", "2", "2.9", m}},
      {"-2.9", {"-2.9", "-2", "254", "18446744073709551614", "-2.9", m}},
      {"300", {"300", "300", "44", "300", "300", m}},
      {"256", {"256", "256", "0", "256", "256", m}},
      {"-1", {"-1", "-1", "255", "18446744073709551615", "-1", m}},
      {"5", {"5", "5", "5", "5", "5", m}},
      {"1000000", {"1e+06", "1000000", "64", "1000000", "1e+06", m}},
      {"1e19", {"1e+19", m, "0", "10000000000000000000", "1e+19", m}},
      {"1e20", {"1e+20", m, m, m, "1e+20", m}},
      {"true", {"true", m, m, m, m, "true"}},
      {"false", {"false", m, m, m, m, "false"}},
      {R"("true")", {"true", m, m, m, m, m}},
      {R"("5")", {"5", m, m, m, m, m}},
      {"null", {m, m, m, m, m, m}},
      {R"([1,"a"])", {R"([1.0,"a"])", m, m, m, m, m}},
      {R"({"a":1})", {R"({"a":1.0})", m, m, m, m, m}},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(read(value), want) << value;
}

TEST(MapArgs, KeysMatchExactlyAndOnlyAnObjectGivesKeys) {
  MapArgs args = Args(R"({"Width":3})").AsMap();
  EXPECT_FALSE(args.Int("width"));
  EXPECT_EQ(args.Int("Width"), 3);
  for (const std::string raw : {"", "[1,2]", "\"text\"", "7", "{broken"}) {
    EXPECT_TRUE(Args(raw).AsMap().data().empty()) << raw;
  }
  // Nested deeper than a runtime call may be: refused, not read.
  std::string deep = R"({"v":)" + std::string(80, '[') + std::string(80, ']') + "}";
  EXPECT_FALSE(Args(deep).Value());
  // AsMap turns the refusal into a map without keys instead of an error.
  EXPECT_TRUE(Args(deep).AsMap().data().empty());
  // A map made of native values keeps its integers exact.
  MapArgs native(nlohmann::json{{"big", 9007199254740993LL}, {"huge", 18446744073709551615ULL}});
  // This is 2^53 + 1, which no double holds; a detour through one would give 9007199254740992.
  EXPECT_EQ(native.Int("big"), 9007199254740993LL);
  // 2^64-1 fits only the unsigned type, so Int finds nothing instead of wrapping to -1.
  EXPECT_FALSE(native.Int("huge"));
  EXPECT_EQ(native.UInt("huge"), 18446744073709551615ULL);
  EXPECT_EQ(native.UInt8("huge"), 255);
}

TEST(MapArgs, NumbersAreWrittenInTheirShortestExactForm) {
  // The rows sit on both sides of each change of notation: 999999 and 1e6, 0.0001 and 0.00001. 0.1
  // + 0.2 needs all 17 digits to read back exactly, and infinities skip the rewriting.
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0"},
      {-0.0, "-0"},
      {5, "5"},
      {0.1, "0.1"},
      {123456, "123456"},
      {123456.7, "123456.7"},
      {1234567, "1.234567e+06"},
      {1e6, "1e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e300, "1.5e+300"},
      {-42.25, "-42.25"},
      {100, "100"},
      {1e21, "1e+21"},
      {999999, "999999"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e15, "1e+15"},
      {1234.5e-10, "1.2345e-07"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(formatNumber(value), want) << want;
}

}  // namespace
}  // namespace fenro::application
