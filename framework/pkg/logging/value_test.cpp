/*
 * Checks which kind a log value takes from its C++ type, and the exact text that levels, durations
 * and times are written as. The tests walk tables of inputs with expected results, so a new case
 * is usually one more row. Conversions that must be impossible are checked by static_assert, so
 * allowing one stops the build before a test can run. The last test also reads values back through
 * the accessors.
 */
#include "framework/pkg/logging/value.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

#include "framework/pkg/logging/level.hpp"

namespace fenro::logging {
namespace {

using namespace std::chrono_literals;

// Conversions that must not happen silently: a pointer or a char is not a bool or a number.
static_assert(!std::is_convertible_v<int*, Value>);
// Both types are integral, so without the CharType exclusion in the integer constructors they
// would convert and print as numbers.
static_assert(!std::is_convertible_v<char, Value>);
static_assert(!std::is_convertible_v<char8_t, Value>);
static_assert(std::is_convertible_v<const char*, Value>);

// A level between two named ones is written as the named level below it plus the distance: Info -
// 1 is -1, which is Debug (-4) plus 3. Below Debug the offset turns negative, so the smallest int
// gives -2147483648 + 4 = -2147483644.
TEST(LogLevel, Names) {
  const struct {
    Level level;
    const char* name;
  } cases[] = {
      {Level::Debug, "DEBUG"},
      {Level::Info, "INFO"},
      {Level::Warn, "WARN"},
      {Level::Error, "ERROR"},
      {Level::Info + 2, "INFO+2"},
      {Level::Debug - 2, "DEBUG-2"},
      {Level::Debug + 1, "DEBUG+1"},
      {Level::Info - 1, "DEBUG+3"},
      {Level::Warn + 3, "WARN+3"},
      {Level::Error + 4, "ERROR+4"},
      {static_cast<Level>(std::numeric_limits<int>::min()), "DEBUG-2147483644"},
      {static_cast<Level>(std::numeric_limits<int>::max()), "ERROR+2147483639"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToString(c.level), c.name) << static_cast<int>(c.level);
  }
  // The offsets in the table rest on these numbers; the steps of four leave room for three levels
  // between neighbours.
  EXPECT_EQ(static_cast<int>(Level::Debug), -4);
  EXPECT_EQ(static_cast<int>(Level::Info), 0);
  EXPECT_EQ(static_cast<int>(Level::Warn), 4);
  EXPECT_EQ(static_cast<int>(Level::Error), 8);
}

// Below a minute the text uses a single unit with a fraction; from a minute on it splits into
// parts, and 2h keeps its zero minutes and seconds. The smallest value has no positive counterpart
// in 64 bits, so plain negation would overflow; its text ends in 8 where the largest ends in 7.
TEST(LogFormatDuration, HumanReadable) {
  const struct {
    std::chrono::nanoseconds d;
    const char* text;
  } cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {1000ns, "1\u00b5s"},
      {1500ns, "1.5\u00b5s"},
      {250ms, "250ms"},
      {1ms + 1ns, "1.000001ms"},
      {1500ms, "1.5s"},
      {1s + 1ns, "1.000000001s"},
      {90s, "1m30s"},
      {1h + 2min + 3s + 500ms, "1h2m3.5s"},
      {2h, "2h0m0s"},
      {-1500ms, "-1.5s"},
      {-3ns, "-3ns"},
      {std::chrono::nanoseconds::max(), "2562047h47m16.854775807s"},
      {std::chrono::nanoseconds::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDuration(c.d), c.text) << c.d.count();
  }
}

// The cut goes towards the past, so -1ns and -1ms give the same text; cutting towards zero would
// turn -1ns into the start of 1970.
TEST(LogFormatTime, RFC3339UTCWithMilliseconds) {
  using namespace std::chrono;
  const sys_days leap_day = 2024y / February / 29;
  const struct {
    Time t;
    const char* text;
  } cases[] = {
      {Time{}, "1970-01-01T00:00:00.000Z"},
      {leap_day + 23h + 59min + 59s + 123ms, "2024-02-29T23:59:59.123Z"},
      // Below a millisecond is cut, never rounded up into the next one.
      {leap_day + 1ms + 999us, "2024-02-29T00:00:00.001Z"},
      // Before 1970 the parts still count forwards from the start of the day.
      {Time{} - 1ms, "1969-12-31T23:59:59.999Z"},
      {Time{} - 1ns, "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatTime(c.t), c.text);
  }
}

// Rows convert implicitly, as the attributes of a log call do. Because kind() is the variant's
// index, this also catches a Kind list that no longer matches the order of the stored
// alternatives.
TEST(LogValue, ConversionsKeepTheKind) {
  const std::string text = "s";
  const int8_t small = -8;
  const uint16_t word = 65535;
  const struct {
    Value v;
    Value::Kind kind;
  } cases[] = {
      {"literal", Value::Kind::String},
      {text, Value::Kind::String},
      {std::string_view(text), Value::Kind::String},
      {true, Value::Kind::Bool},
      {3, Value::Kind::Int64},
      {small, Value::Kind::Int64},
      {-1LL, Value::Kind::Int64},
      {3u, Value::Kind::Uint64},
      {word, Value::Kind::Uint64},
      {std::size_t{7}, Value::Kind::Uint64},
      {1.5f, Value::Kind::Double},
      {2.5, Value::Kind::Double},
      {std::chrono::seconds(2), Value::Kind::Duration},
      {std::chrono::duration<double>(0.5), Value::Kind::Duration},
      {std::chrono::system_clock::now(), Value::Kind::Time},
      {std::chrono::sys_seconds{}, Value::Kind::Time},
      {fenro::Error("x"), Value::Kind::Error},
      {Value::Group({{"a", 1}}), Value::Kind::Group},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].v.kind(), cases[i].kind) << "case " << i;
  }

  EXPECT_EQ(Value("literal").AsString(), "literal");
  EXPECT_EQ(Value(static_cast<const char*>(nullptr)).AsString(), "");
  EXPECT_EQ(Value(small).AsInt64(), -8);
  EXPECT_EQ(Value(word).AsUint64(), 65535u);
  EXPECT_EQ(Value(std::numeric_limits<uint64_t>::max()).AsUint64(),
            std::numeric_limits<uint64_t>::max());
  // The count of 0.5 is in seconds and is cast to 500000000 whole nanoseconds.
  EXPECT_EQ(Value(std::chrono::duration<double>(0.5)).AsDuration(), 500ms);
  EXPECT_EQ(Value(std::chrono::sys_seconds{std::chrono::seconds(5)}).AsTime(), Time{} + 5s);
  EXPECT_EQ(Value(fenro::Error("open", fenro::Error("denied"))).AsError().Text(), "open: denied");
  // 3 is stored as Int64, so asking for the text is a mismatch.
  EXPECT_THROW((void)Value(3).AsString(), std::bad_variant_access);

  const Attr group = Group("window", {{"id", 3}, {"name", "main"}});
  ASSERT_EQ(group.value.AsGroup().size(), 2u);
  EXPECT_EQ(group.value.AsGroup()[0].key, "id");
  EXPECT_EQ(group.value.AsGroup()[1].value.AsString(), "main");
}

}  // namespace
}  // namespace fenro::logging
