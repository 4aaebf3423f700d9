/*
 * Builds group values and formats durations and times as text for the handlers. FormatDuration
 * picks the unit by magnitude and leaves the decimals to AppendFraction; FormatTime writes UTC
 * with milliseconds.
 */
#include "framework/pkg/logging/value.hpp"

#include <fmt/format.h>

#include <iterator>

namespace fenro::logging {

Value Value::Group(std::vector<Attr> attrs) {
  Value v;
  // The members are const behind a shared pointer, so copies of the value can share them.
  v.v_ = std::make_shared<const std::vector<Attr>>(std::move(attrs));
  return v;
}

std::span<const Attr> Value::AsGroup() const {
  // Requires a group: std::get throws for another kind. The span refers to the shared members and
  // must not outlive the last value that holds them.
  return *std::get<GroupPtr>(v_);
}

Attr Group(std::string key, std::initializer_list<Attr> attrs) {
  return Attr{std::move(key), Value::Group(std::vector<Attr>(attrs))};
}

namespace {

// `value / unit` with the remainder as a decimal fraction without trailing zeros.
void AppendFraction(std::string& out, std::uint64_t value, std::uint64_t unit, int digits) {
  fmt::format_to(std::back_inserter(out), "{}", value / unit);
  std::uint64_t rest = value % unit;
  if (rest == 0) return;
  while (rest % 10 == 0) {
    rest /= 10;
    --digits;
  }
  fmt::format_to(std::back_inserter(out), ".{:0{}d}", rest, digits);
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  const std::int64_t n = d.count();
  if (n == 0) return "0s";
  std::string out;
  // The magnitude in unsigned arithmetic, so that the most negative duration does not overflow.
  std::uint64_t u = static_cast<std::uint64_t>(n);
  if (n < 0) {
    out += '-';
    u = 0 - u;
  }
  constexpr std::uint64_t kMicro = 1'000, kMilli = 1'000'000, kSecond = 1'000'000'000;
  if (u < kMicro) {
    fmt::format_to(std::back_inserter(out), "{}ns", u);
  } else if (u < kMilli) {
    AppendFraction(out, u, kMicro, 3);
    out += "\xC2\xB5s";  // "µs", UTF-8
  } else if (u < kSecond) {
    AppendFraction(out, u, kMilli, 6);
    out += "ms";
  } else {
    const std::uint64_t seconds = u / kSecond;
    const std::uint64_t hours = seconds / 3600, minutes = seconds / 60 % 60;
    if (hours > 0) fmt::format_to(std::back_inserter(out), "{}h", hours);
    if (hours > 0 || minutes > 0) fmt::format_to(std::back_inserter(out), "{}m", minutes);
    // Whole seconds and the part below are joined again so that one call writes both. 3661.5
    // seconds give 1 hour, 1 minute and 1.5 seconds, "1h1m1.5s"; exactly one hour gives "1h0m0s".
    AppendFraction(out, seconds % 60 * kSecond + u % kSecond, kSecond, 9);
    out += 's';
  }
  return out;
}

std::string FormatTime(Time t) {
  using namespace std::chrono;
  // Floor, not truncation: a moment just before 1970 belongs to 1969.
  const auto ms = floor<milliseconds>(t);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  // The day is floored too, so the time of day is not negative: 1 ms before 1970 gives 1969-12-31
  // and 23:59:59.999.
  const hh_mm_ss clock{ms - day};
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}Z",
                     static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count(), clock.subseconds().count());
}

}  // namespace fenro::logging
