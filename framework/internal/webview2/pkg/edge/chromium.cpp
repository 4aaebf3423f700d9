/*
 * Turns plain values into the answers that embedding needs: durations become text, the data folder
 * is derived from the executable's name, an alpha is forced to one of two values, and a permission
 * request is settled by precedence. Results depend on the arguments alone, and no state is shared,
 * so the functions can be called in any order.
 */
#include "framework/internal/webview2/pkg/edge/chromium.hpp"

#include "framework/internal/webview2/webviewloader/path.hpp"

namespace fenro::internal::webview2::edge {

namespace {

// `value / unit` with the remainder as a decimal fraction, trailing zeros dropped.
std::string withFraction(std::uint64_t value, std::uint64_t unit, std::size_t digits) {
  std::string out = std::to_string(value / unit);
  if (const std::uint64_t rest = value % unit; rest != 0) {
    std::string fraction = std::to_string(rest);
    // The remainder loses its leading zeros as a number, so they are put back before trimming:
    // 1050 ns by 1000 leaves 50, padded to "050", trimmed to "05", printed as "1.05".
    fraction.insert(0, digits - fraction.size(), '0');
    while (fraction.back() == '0') fraction.pop_back();
    out += "." + fraction;
  }
  return out;
}

}  // namespace

std::string durationText(std::chrono::nanoseconds duration) {
  const std::int64_t count = duration.count();
  if (count == 0) return "0s";
  // Negating in unsigned arithmetic keeps the most negative count valid, whose magnitude does not
  // fit the signed type.
  const std::uint64_t n =
      count < 0 ? ~static_cast<std::uint64_t>(count) + 1 : static_cast<std::uint64_t>(count);
  std::string out;
  if (n < 1'000) {
    out = std::to_string(n) + "ns";
  } else if (n < 1'000'000) {
    out = withFraction(n, 1'000, 3) + "\u00b5s";
  } else if (n < 1'000'000'000) {
    out = withFraction(n, 1'000'000, 6) + "ms";
  } else {
    const std::uint64_t seconds = n / 1'000'000'000;
    const std::uint64_t hours = seconds / 3600;
    const std::uint64_t minutes = seconds / 60 % 60;
    // Whole seconds below a minute and the nanoseconds go through one division: 90.5 s gives 30.5
    // here, then "1m30.5s".
    out = withFraction(seconds % 60 * 1'000'000'000 + n % 1'000'000'000, 1'000'000'000, 9) + "s";
    if (hours != 0) {
      // Zero minutes are still printed once there are hours: 3600 s is "1h0m0s".
      out = std::to_string(hours) + "h" + std::to_string(minutes) + "m" + out;
    } else if (minutes != 0) {
      out = std::to_string(minutes) + "m" + out;
    }
  }
  return count < 0 ? "-" + out : out;
}

std::string defaultDataFolder(std::string_view appData, std::string_view executable) {
  return webviewloader::joinPath({appData, webviewloader::baseName(executable)});
}

std::uint8_t backgroundAlpha(std::uint8_t alpha) {
  return alpha == 0 ? 0 : 255;
}

std::uint32_t permissionAnswer(std::optional<std::uint32_t> global,
                               const std::map<std::uint32_t, std::uint32_t>& perKind,
                               std::optional<std::uint32_t> kind) {
  if (global) return *global;
  if (!kind) return 2;
  const auto found = perKind.find(*kind);
  return found != perKind.end() ? found->second : 0;
}

}  // namespace fenro::internal::webview2::edge
