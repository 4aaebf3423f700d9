// The checks a toast's options pass before anything reaches the system.

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "framework/pkg/services/notifications/notifications.hpp"

namespace fenro::services::notifications {

namespace {

constexpr std::string_view fileScheme = "file://";

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

// Absolute by the Windows rules: a drive letter, a colon and a separator, or a UNC path
// (two separators, a server and a share).
bool isWindowsAbsolute(std::string_view p) {
  // The size test runs first so that p[1] and p[2] exist. "C:a.png" fails on its third character:
  // it is relative to the drive's current folder. The cast keeps isalpha from getting a negative
  // value, which is undefined.
  if (p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
      isSeparator(p[2])) {
    return true;
  }
  // Five characters is the shortest UNC form, such as \\s\x. A third separator in a row would
  // leave the server name empty.
  if (p.size() < 5 || !isSeparator(p[0]) || !isSeparator(p[1]) || isSeparator(p[2])) return false;
  const auto server_end = std::find_if(p.begin() + 2, p.end(), isSeparator);
  return server_end != p.end() && server_end + 1 != p.end() && !isSeparator(*(server_end + 1));
}

// Works on its own copy, so the caller's text keeps its slashes.
std::string backslashed(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// Decodes in a single pass, so "%2541" gives "%41" and is not decoded again. A '%' without two hex
// digits after it makes the whole text none; a '+' stays a '+'.
std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: in "a%4" the '%' is at 1 and 1 + 2 reaches the size of
    // 3, so it is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const char hi = text[i + 1];
    const char lo = text[i + 2];
    if (!std::isxdigit(static_cast<unsigned char>(hi)) ||
        !std::isxdigit(static_cast<unsigned char>(lo))) {
      return std::nullopt;
    }
    // The digits are already checked, so stoi cannot throw: "20" gives 32, a blank. Values above
    // 127 go in as raw bytes, which lets an escaped UTF-8 sequence come together again.
    out += static_cast<char>(std::stoi(std::string{hi, lo}, nullptr, 16));
    i += 2;
  }
  return out;
}

// The '%' is let through because the host is decoded only after this check. A blank, a backslash
// or a byte outside ASCII makes the address invalid.
bool hostCharacter(char c) {
  static constexpr std::string_view allowed = "-._~!$&'()*+,;=:[]%";
  return std::isalnum(static_cast<unsigned char>(c)) || allowed.find(c) != std::string_view::npos;
}

struct fileAddress {
  std::string host;  // with its port, as written
  std::string path;  // decoded
};

// A "file://" address read the way a URL parser reads it; none when it is not a valid address
// (a control character, a bad escape, a character no host may hold, a port that is not a number).
std::optional<fileAddress> parseFileAddress(std::string_view text) {
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return std::nullopt;
  }
  // Relies on the caller having found the scheme at the front of the text.
  std::string_view rest = text.substr(fileScheme.size());
  // The fragment goes before the query because a '?' behind a '#' belongs to the fragment. When
  // the mark is absent, find gives npos and substr keeps everything.
  rest = rest.substr(0, rest.find('#'));
  rest = rest.substr(0, rest.find('?'));
  // Without a slash the whole rest is the authority and the path is empty, which later fails as
  // not absolute.
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
  // Drops a user part; the last '@' is the one that ends it.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  if (!std::all_of(authority.begin(), authority.end(), hostCharacter)) return std::nullopt;
  if (const std::size_t colon = authority.rfind(':');
      colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (!std::all_of(port.begin(), port.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      return std::nullopt;
    }
  }
  // Decoded only after the split, so an escaped slash cannot move the border between host and
  // path.
  std::optional<std::string> host = percentDecoded(authority);
  std::optional<std::string> decoded = percentDecoded(path);
  if (!host || !decoded) return std::nullopt;
  return fileAddress{*host, *decoded};
}

// Brings either form of path to a local Windows path, then asks `accessible` about that path, not
// about the text as given.
Result<> validateAttachment(const NotificationAttachment& attachment, std::size_t index,
                            const pathCheck& accessible) {
  const std::string& path = attachment.Path;
  if (path.empty())
    return std::unexpected(errs::Errorf("attachments[{}].path cannot be empty", index));
  std::string local;
  if (path.starts_with(fileScheme)) {
    const Error notAbsolute =
        errs::Errorf("attachments[{}].path: file:// URL must be absolute", index);
    std::optional<fileAddress> address = parseFileAddress(path);
    if (!address) {
      local = backslashed(path.substr(fileScheme.size()));
    } else {
      if (!address->host.empty() && address->host != "localhost") {
        return std::unexpected(errs::Errorf(
            "attachments[{}].path: file:// URL must be absolute (use file:///path)", index));
      }
      local = backslashed(address->path);
      if (local.size() >= 3 && local[0] == '\\' && local[2] == ':') local.erase(0, 1);
    }
    if (!isWindowsAbsolute(local)) return std::unexpected(notAbsolute);
  } else {
    // Kept as written: C:/img/a.png passes as absolute and reaches `accessible` with its forward
    // slashes.
    local = path;
    if (!isWindowsAbsolute(local)) {
      return std::unexpected(errs::Errorf("attachments[{}].path must be an absolute path", index));
    }
  }
  // Asked last, so the callback sees only absolute paths.
  if (!accessible(local)) {
    return std::unexpected(errs::Errorf("attachments[{}].path is not accessible", index));
  }
  return {};
}

}  // namespace

// The error_code overload makes status report a failure here instead of throwing. Only failure
// counts, so a folder passes as well as a file.
bool pathAccessible(const std::string& path) {
  std::error_code ec;
  (void)std::filesystem::status(std::filesystem::path(path), ec);
  return !ec;
}

// Stops at the first failure, in the order ID, title, level, schedule, attachments. Callers see
// only that one message, so moving a check changes what they are told.
Result<> validateNotificationOptions(const NotificationOptions& options,
                                     const pathCheck& accessible) {
  if (options.ID.empty()) return std::unexpected(Error("notification ID cannot be empty"));
  if (options.Title.empty()) return std::unexpected(Error("notification title cannot be empty"));
  static constexpr std::array<std::string_view, 4> levels{"passive", "active", "timeSensitive",
                                                          "critical"};
  // An empty level means none was chosen and passes; others must match in case, so "Critical" is
  // refused.
  if (!options.InterruptionLevel.empty() &&
      std::find(levels.begin(), levels.end(), options.InterruptionLevel) == levels.end()) {
    return std::unexpected(
        errs::Errorf("invalid interruption level {} (want passive|active|timeSensitive|critical)",
                     errs::Quote(options.InterruptionLevel)));
  }
  if (const auto& s = options.Schedule) {
    // Negative values go first, so the tests below need to tell only zero, which means not set,
    // from positive. With both at -1 the delay is the one reported.
    if (s->DelaySeconds < 0) {
      return std::unexpected(Error("schedule.delaySeconds cannot be negative"));
    }
    if (s->At < 0) return std::unexpected(Error("schedule.at cannot be negative"));
    if (s->DelaySeconds > 0 && s->At > 0) {
      return std::unexpected(Error("schedule.delaySeconds and schedule.at are mutually exclusive"));
    }
    if (s->DelaySeconds == 0 && s->At == 0) {
      return std::unexpected(Error("schedule must set either delaySeconds or at"));
    }
  }
  // The index counts from 0 and appears in the messages, so the second attachment is
  // "attachments[1]".
  for (std::size_t i = 0; i < options.Attachments.size(); ++i) {
    if (auto r = validateAttachment(options.Attachments[i], i, accessible); !r) return r;
  }
  return {};
}

}  // namespace fenro::services::notifications
