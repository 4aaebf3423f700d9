/*
 * Turns version texts into four numbers and a channel, orders them and writes them back as text.
 * parseVersion splits off the channel first, then passes the dotted pieces one by one to
 * parseInt32, and wraps a failure with the name of the piece. CompareBrowserVersions parses both
 * texts before it compares them. The minimum version and the not-found error are single shared
 * objects.
 */
#include "framework/internal/webview2/webviewloader/version.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace fenro::internal::webview2::webviewloader {
namespace {

// A base-10 signed 32-bit number with an optional leading sign and nothing else.
Result<std::int64_t> parseInt32(std::string_view text) {
  std::string_view digits = text;
  // from_chars takes a leading '-' but not a '+'; "+-1" must still fail.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-'))
      return std::unexpected(errs::Errorf("parsing \"{}\": invalid syntax", text));
  }
  std::int32_t value = 0;
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, value, 10);
  // The limit is 32 bits although the fields hold 64: 2147483647 passes and 2147483648 fails here.
  if (ec == std::errc::result_out_of_range) {
    return std::unexpected(errs::Errorf("parsing \"{}\": value out of range", text));
  }
  // from_chars stops at the first character it cannot use, so "4x" parses as 4 with ptr short of
  // end. An empty piece fails through ec.
  if (ec != std::errc{} || ptr != end) {
    return std::unexpected(errs::Errorf("parsing \"{}\": invalid syntax", text));
  }
  return value;
}

}  // namespace

int version::compare(const version& other) const {
  const std::array<std::int64_t, 4> a{major, minor, patch, build};
  const std::array<std::int64_t, 4> b{other.major, other.minor, other.patch, other.build};
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] < b[i]) return -1;
    if (a[i] > b[i]) return 1;
  }
  return 0;
}

std::string version::String() const {
  std::string text = fmt::format("{}.{}.{}.{}", major, minor, patch, build);
  if (!channel.empty()) {
    text += ' ';
    text += channel;
  }
  return text;
}

Result<version> parseVersion(std::string_view text) {
  version v;
  std::string_view numbers = text;
  // A blank at index 0 splits nothing, so such a text fails on its major piece.
  if (const auto blank = text.find(' '); blank != std::string_view::npos && blank >= 1) {
    // "1.2 canary x" leaves "1.2" to parse and makes "canary x" the channel.
    numbers = text.substr(0, blank);
    v.channel = std::string(text.substr(blank + 1));
  }

  static constexpr std::array<std::string_view, 4> names{"major", "minor", "patch", "build"};
  const std::array<std::int64_t*, 4> fields{&v.major, &v.minor, &v.patch, &v.build};
  // Counted before any piece is parsed: five pieces fail as such even when one is no number.
  if (std::ranges::count(numbers, '.') >= static_cast<std::ptrdiff_t>(names.size())) {
    return std::unexpected(Error("too many version parts"));
  }
  // At most three dots remain, so index stays below four inside the loop and names and fields are
  // not read past their end.
  std::size_t index = 0;
  while (true) {
    const auto dot = numbers.find('.');
    // Without a dot, substr takes all that is left. A text ending in a dot, such as "1.2.", leaves
    // an empty last piece and fails as "bad patch version".
    auto number = parseInt32(numbers.substr(0, dot));
    if (!number) {
      return std::unexpected(errs::Wrapf(number.error(), "bad {} version", names[index]));
    }
    *fields[index++] = *number;
    if (dot == std::string_view::npos) break;
    numbers.remove_prefix(dot + 1);
  }
  return v;
}

Result<int> CompareBrowserVersions(std::string_view v1, std::string_view v2) {
  auto a = parseVersion(v1);
  // v1 is checked first, so when both texts are bad the error names v1.
  if (!a) return std::unexpected(errs::Wrapf(a.error(), "v1 invalid"));
  auto b = parseVersion(v2);
  if (!b) return std::unexpected(errs::Wrapf(b.error(), "v2 invalid"));
  return a->compare(*b);
}

const version& minimumRuntimeVersion() {
  // Built on the first call and shared afterwards, so the reference stays valid for callers to
  // keep.
  static const version minimum{86, 0, 616, 0, ""};
  return minimum;
}

const Error& errRuntimeNotFound() {
  static const Error notFound("no webview2 found");
  return notFound;
}

}  // namespace fenro::internal::webview2::webviewloader
