/*
 * Turns the settings file into a Config and back, and decides which addresses belong to the
 * configured server. Loading passes the text through a size check, JSON decoding, type checks by
 * key, server normalisation and bounds, and returns a failure beside settings that can still be
 * used. Saving clears old temporaries, writes a new one next to the target, flushes and closes it,
 * and then moves it over the old file. NormalizeServer gives the stored form of the server
 * address, and OriginMatcher compares other addresses with it.
 */
#include "desktop/internal/config/config.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "desktop/internal/config/files.hpp"
#include "framework/internal/jsondecode/jsondecode.hpp"
#include "framework/internal/random/random.hpp"
#include "framework/internal/scope/scope_exit.hpp"
#include "framework/internal/url/url.hpp"

namespace koravel::config {

namespace errs = fenro::errs;
namespace jsondecode = fenro::internal::jsondecode;
using fenro::Error;
using fenro::Result;
using json = nlohmann::json;
using fenro::internal::url::parsedURL;
using fenro::internal::url::parseIPv4;
using fenro::internal::url::parseIPv6;
using fenro::internal::url::parseURL;
using fenro::internal::url::resolveReference;

namespace {

// The file nests two levels; unknown keys of a later version may nest a little deeper.
constexpr std::size_t kMaxDepth = 32;

std::string_view kindOf(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    case json::value_t::number_float:
      return "a fraction";
    default:
      return "a number";
  }
}

// The {:?} format puts the key in quotes and escapes it, giving for instance: "mainWidth" holds a
// string, not an integer.
Error wrongType(std::string_view key, const json& value, std::string_view wanted) {
  return errs::Errorf("{:?} holds {}, not {}", key, kindOf(value), wanted);
}

// The value under `key`, none when it is absent or null: null leaves the default, as absence does.
const json* member(const json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

// The overloads of read share one contract: an absent or null key succeeds and leaves the field
// alone, so the default already in it survives, and a wrong type is an error that leaves it alone
// too.
Result<> read(const json& object, std::string_view key, bool& field) {
  const json* value = member(object, key);
  if (value == nullptr) return {};
  if (!value->is_boolean()) return std::unexpected(wrongType(key, *value, "true or false"));
  field = value->get<bool>();
  return {};
}

Result<> read(const json& object, std::string_view key, std::string& field) {
  const json* value = member(object, key);
  if (value == nullptr) return {};
  if (!value->is_string()) return std::unexpected(wrongType(key, *value, "a string"));
  field = value->get<std::string>();
  return {};
}

Result<> read(const json& object, std::string_view key, std::int64_t& field) {
  const json* value = member(object, key);
  if (value == nullptr) return {};
  // The JSON library stores a parsed non-negative integer as unsigned, so the range must be
  // checked before the conversion: 9223372036854775808 is one above the maximum and would
  // otherwise turn negative. Negative integers take the other branch, and 1.0 is refused there as
  // a fraction.
  if (value->is_number_unsigned()) {
    if (value->get<std::uint64_t>() >
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(errs::Errorf("{:?} is out of range", key));
    }
  } else if (!value->is_number_integer()) {
    return std::unexpected(wrongType(key, *value, "an integer"));
  }
  field = value->get<std::int64_t>();
  return {};
}

Result<> read(const json& object, std::string_view key, WindowGeometry& field) {
  const json* value = member(object, key);
  if (value == nullptr) return {};
  if (!value->is_object()) return std::unexpected(wrongType(key, *value, "an object"));
  // The braced list is evaluated in full, left to right, before the loop starts. A wrong type
  // therefore does not stop the later reads; the loop only picks the first error in the order
  // listed. The field may be partly filled by then, which does no harm because decode drops its
  // Config on an error.
  for (auto step :
       {read(*value, "x", field.X), read(*value, "y", field.Y), read(*value, "width", field.Width),
        read(*value, "height", field.Height), read(*value, "screen", field.Screen),
        read(*value, "positioned", field.Positioned), read(*value, "maximized", field.Maximized),
        read(*value, "minimized", field.Minimized)}) {
    if (!step) return std::unexpected(errs::Wrapf(std::move(step.error()), "{:?}", key));
  }
  return {};
}

// The table's keys over the defaults; the first key of a wrong type is the error.
Result<Config> decode(const json& document) {
  Config cfg;
  if (document.is_null()) return cfg;
  if (!document.is_object()) {
    return std::unexpected(errs::Errorf("the settings are {}, not an object", kindOf(document)));
  }
  for (auto step :
       {read(document, "server", cfg.Server), read(document, "notifications", cfg.Notifications),
        read(document, "notificationChoiceMade", cfg.NotificationChoiceMade),
        read(document, "showUnreadBadge", cfg.ShowUnreadBadge),
        read(document, "closeToTray", cfg.CloseToTray),
        read(document, "chatInWindow", cfg.ChatInWindow),
        read(document, "alwaysShowScrollbars", cfg.AlwaysShowScrollbars),
        read(document, "startWithWindows", cfg.StartWithWindows),
        read(document, "startupMode", cfg.StartupMode), read(document, "mainWidth", cfg.MainWidth),
        read(document, "mainHeight", cfg.MainHeight), read(document, "chatWidth", cfg.ChatWidth),
        read(document, "chatHeight", cfg.ChatHeight), read(document, "mainWindow", cfg.MainWindow),
        read(document, "chatWindow", cfg.ChatWindow),
        read(document, "settingsWindow", cfg.SettingsWindow)}) {
    if (!step) return std::unexpected(std::move(step.error()));
  }
  // Written before the choice was a key of its own: notifications turned off there count as the
  // choice; turned on, the user is asked again.
  if (!cfg.NotificationChoiceMade) {
    const json* notifications = member(document, "notifications");
    // The get cannot meet another type, because the reads above have already refused a
    // "notifications" that is not a boolean. With only "notifications": false in the file the
    // choice counts as made; with only true it does not, and neither does it when both keys are
    // absent.
    cfg.NotificationChoiceMade = member(document, "notificationChoiceMade") == nullptr &&
                                 notifications != nullptr && !notifications->get<bool>();
    // Until a choice is made notifications stay off, whatever the file says.
    cfg.Notifications = false;
  }
  return cfg;
}

// Applied on load only, so save writes the sizes it is given. A stored mainWidth of 0 becomes 800
// and one of 9000 becomes 7680; an unknown startup mode falls back to "tray". The saved window
// geometries are not bounded here.
void bound(Config& cfg) {
  cfg.MainWidth = std::clamp<std::int64_t>(cfg.MainWidth, 800, 7680);
  cfg.MainHeight = std::clamp<std::int64_t>(cfg.MainHeight, 600, 4320);
  cfg.ChatWidth = std::clamp<std::int64_t>(cfg.ChatWidth, 500, 7680);
  cfg.ChatHeight = std::clamp<std::int64_t>(cfg.ChatHeight, 500, 4320);
  if (cfg.StartupMode != "taskbar") cfg.StartupMode = "tray";
}

// The ordered type keeps keys in insertion order, where the plain one would sort them. Leaving out
// an empty screen or a false minimized loses nothing, since reading an absent key gives the same
// default.
nlohmann::ordered_json encodeGeometry(const WindowGeometry& geometry) {
  nlohmann::ordered_json object = {
      {"x", geometry.X}, {"y", geometry.Y}, {"width", geometry.Width}, {"height", geometry.Height}};
  if (!geometry.Screen.empty()) object["screen"] = geometry.Screen;
  object["positioned"] = geometry.Positioned;
  object["maximized"] = geometry.Maximized;
  if (geometry.Minimized) object["minimized"] = true;
  return object;
}

std::string encode(const Config& cfg) {
  const nlohmann::ordered_json object = {
      {"server", cfg.Server},
      {"notifications", cfg.Notifications},
      {"notificationChoiceMade", cfg.NotificationChoiceMade},
      {"showUnreadBadge", cfg.ShowUnreadBadge},
      {"closeToTray", cfg.CloseToTray},
      {"chatInWindow", cfg.ChatInWindow},
      {"alwaysShowScrollbars", cfg.AlwaysShowScrollbars},
      {"startWithWindows", cfg.StartWithWindows},
      {"startupMode", cfg.StartupMode},
      {"mainWidth", cfg.MainWidth},
      {"mainHeight", cfg.MainHeight},
      {"chatWidth", cfg.ChatWidth},
      {"chatHeight", cfg.ChatHeight},
      {"mainWindow", encodeGeometry(cfg.MainWindow)},
      {"chatWindow", encodeGeometry(cfg.ChatWindow)},
      {"settingsWindow", encodeGeometry(cfg.SettingsWindow)},
  };
  // Text that is not UTF-8 (a screen id from the system, say) is written with replacement
  // characters rather than refused.
  return object.dump(2, ' ', false, json::error_handler_t::replace);
}

// Text of nothing but blanks gives an empty view. For " ab " the first kept index is 1 and the
// last is 2, so the length is 2 - 1 + 1 = 2.
std::string_view trimSpace(std::string_view text) {
  constexpr std::string_view space = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Independent of the locale, and bytes outside A to Z, including those of UTF-8 sequences, pass
// through unchanged.
char lowerASCIIChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerASCII(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = lowerASCIIChar(c);
  return lowered;
}

// "localhost", 127.0.0.0/8 or ::1; the host as parsed, IPv6 in brackets.
bool loopbackHost(std::string_view host) {
  if (host == "localhost") return true;
  if (host.starts_with('[')) {
    std::uint8_t bytes[16];
    // Takes the brackets off: "[::1]" has 5 characters, so the 3 from index 1 on are parsed.
    // Comparing the bytes accepts longer spellings such as "[0:0:0:0:0:0:0:1]" as well.
    if (!parseIPv6(host.substr(1, host.size() - 2), bytes)) return false;
    return std::all_of(bytes, bytes + 15, [](std::uint8_t b) { return b == 0; }) && bytes[15] == 1;
  }
  const std::optional<std::uint32_t> v4 = parseIPv4(host);
  return v4 && (*v4 >> 24) == 127;
}

constexpr std::string_view kTemporaryPrefix = ".settings-";

// A name that createTemporary gives: the prefix and a randomSuffix.
bool isTemporaryName(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix)) return false;
  const std::string_view suffix = name.substr(kTemporaryPrefix.size());
  // Must stay in step with randomSuffix, which turns 8 bytes into 16 lower-case hex digits. If the
  // two drift apart, leftovers are no longer recognised and pile up.
  return suffix.size() == 16 && suffix.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The files of saves that were ended before their rename: regular files of our names only, and
// in this folder only. A folder that cannot be listed keeps them.
void removeLeftovers(fileSystem& files, const std::filesystem::path& folder) {
  std::error_code ec;
  // Names are collected first and removed after the walk, because deleting entries during it
  // leaves open what the iterator still reports.
  std::vector<std::filesystem::path> found;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code typeError;
    // symlink_status looks at the entry itself, so a link with a matching name is not taken for a
    // regular file.
    if (it->symlink_status(typeError).type() == std::filesystem::file_type::regular &&
        isTemporaryName(pathText(it->path().filename()))) {
      found.push_back(it->path());
    }
  }
  for (const std::filesystem::path& leftover : found) (void)files.remove(leftover);
}

// Matches ErrNotFlushed, and keeps its cause for errs::Is and errs::As.
class notFlushedDetail final : public errs::Detail {
 public:
  explicit notFlushedDetail(std::optional<Error> cause)
      : Detail("", "saved, but not flushed to the disk", std::move(cause)) {}
  // Compares the type alone, so the instance without a cause in ErrNotFlushed matches an error
  // that carries one.
  [[nodiscard]] bool Matches(const errs::Detail& target) const override {
    return dynamic_cast<const notFlushedDetail*>(&target) != nullptr;
  }
};

}  // namespace

const Error& ErrNotFlushed() {
  static const Error err(std::make_shared<notFlushedDetail>(std::nullopt));
  return err;
}

Error notFlushed(Error cause) {
  return Error(std::make_shared<notFlushedDetail>(std::move(cause)));
}

std::string randomSuffix() {
  std::array<std::uint8_t, 8> bytes{};
  fenro::internal::random::Fill(bytes);
  std::string suffix;
  // The padding to two digits matters: byte 10 must give "0a", or the suffix would fall short of
  // the 16 characters isTemporaryName expects.
  for (const std::uint8_t byte : bytes) suffix += fmt::format("{:02x}", byte);
  return suffix;
}

std::pair<Config, std::optional<Error>> load(fileSystem& files, const std::filesystem::path& path) {
  // Asking for one byte beyond the limit tells a file of exactly 1048576 bytes, which is accepted,
  // from a larger one, without reading all of the latter.
  Result<std::optional<std::string>> text = files.readFile(path, kMaxSettingsBytes + 1);
  if (!text) return {Config{}, std::move(text.error())};
  if (!*text) return {Config{}, std::nullopt};
  if ((*text)->size() > kMaxSettingsBytes) {
    return {Config{},
            errs::Errorf("read {}: larger than {} bytes", pathText(path), kMaxSettingsBytes)};
  }
  Result<json> document = jsondecode::Decode(**text, {.MaxDepth = kMaxDepth});
  if (!document) {
    return {Config{}, errs::Wrapf(std::move(document.error()), "decode {}", pathText(path))};
  }
  Result<Config> decoded = decode(*document);
  if (!decoded) {
    return {Config{}, errs::Wrapf(std::move(decoded.error()), "decode {}", pathText(path))};
  }
  Config cfg = std::move(*decoded);
  std::optional<Error> err;
  if (!cfg.Server.empty()) {
    Result<std::string> server = NormalizeServer(cfg.Server);
    if (server) {
      cfg.Server = std::move(*server);
    } else {
      cfg.Server.clear();
      err = std::move(server.error());
    }
  }
  bound(cfg);
  return {std::move(cfg), std::move(err)};
}

Result<> save(fileSystem& files, const std::filesystem::path& path, const Config& cfg) {
  std::filesystem::path folder = path.parent_path();
  // A bare file name has no parent. The working directory then serves as the folder, and there is
  // nothing to create.
  if (folder.empty()) {
    folder = ".";
  } else if (auto made = files.makeDirectories(folder); !made) {
    return made;
  }
  // Must come before createTemporary, whose new file would otherwise match the pattern and be
  // removed as a leftover.
  removeLeftovers(files, folder);
  const std::string text = encode(cfg);
  // The temporary sits in the target's own folder, so the final move stays on one file system and
  // need not become a copy.
  Result<std::unique_ptr<newFile>> created = files.createTemporary(folder, kTemporaryPrefix);
  if (!created) return std::unexpected(std::move(created.error()));
  std::unique_ptr<newFile> file = std::move(*created);
  // A copy, because the cleanup below destroys the file object before it uses the path.
  const std::filesystem::path temporary = file->path();
  // Whatever step fails, the half-made file goes and the old settings stay.
  fenro::internal::scope::Exit discard([&] {
    // The handle goes first: Windows normally refuses to delete a file that is still open.
    file.reset();
    (void)files.remove(temporary);
  });
  if (auto written = file->write(text); !written) return written;
  // Flushed before the move, or a system crash could leave the new name pointing at contents that
  // never reached the disk. Closing comes before the move as well, so an error reported only at
  // close still leaves the old settings in place.
  if (auto flushed = file->flush(); !flushed) return flushed;
  if (auto closed = file->close(); !closed) return closed;
  if (auto replaced = files.replace(temporary, path); !replaced) {
    if (!errs::Is(replaced.error(), ErrNotFlushed())) return replaced;
    // Moved, and only not known to be on the disk: the temporary is the settings file now.
    discard.Dismiss();
    return std::unexpected(errs::Wrapf(std::move(replaced.error()), "{}", pathText(path)));
  }
  discard.Dismiss();
  return {};
}

std::pair<Config, std::optional<Error>> Load(const std::filesystem::path& path) {
  return load(systemFiles(), path);
}

Result<> Save(const std::filesystem::path& path, const Config& cfg) {
  return save(systemFiles(), path, cfg);
}

Result<std::string> NormalizeServer(std::string_view address) {
  Result<parsedURL> url = parseURL(trimSpace(address));
  if (!url || url->Host.empty() || url->HasUserinfo || url->HasQuery || url->HasFragment ||
      !(url->Path.empty() || url->Path == "/")) {
    return std::unexpected(Error(std::string(kAddressMessage)));
  }
  // Lowered before the scheme check, because loopbackHost compares with "localhost" in lower case.
  const std::string host = lowerASCII(url->Host);
  if (!(url->Scheme == "https" || (url->Scheme == "http" && loopbackHost(host)))) {
    return std::unexpected(Error(std::string(kHTTPSMessage)));
  }
  std::string origin = url->Scheme + "://" + host;
  if (!url->Port.empty()) {
    // As a browser writes an origin: the port in plain decimal, none when it is the default.
    const unsigned long port = std::stoul(url->Port);
    if (port != (url->Scheme == "https" ? 443UL : 80UL)) origin += fmt::format(":{}", port);
  }
  return origin;
}

bool SameOrigin(std::string_view server, std::string_view address) {
  return OriginMatcher(server).matches(address);
}

// The given text is kept even when it cannot be used. The scheme is set only once the address has
// passed the check, so an empty scheme marks a matcher that refuses everything.
OriginMatcher::OriginMatcher(std::string_view server) : server_(server) {
  Result<parsedURL> home = parseURL(server);
  if (!home || home->Scheme.empty() || home->Host.empty()) return;
  scheme_ = std::move(home->Scheme);
  host_ = lowerASCII(home->Host);
  port_ = std::move(home->Port);
}

bool OriginMatcher::matches(std::string_view address) const {
  if (scheme_.empty()) return false;
  const Result<parsedURL> other = parseURL(address);
  if (!other || other->HasUserinfo) return false;
  // Digits and the colon have no case, so the host and the port compare apart.
  return other->Scheme == scheme_ && other->Port == port_ && other->Host.size() == host_.size() &&
         std::ranges::equal(other->Host, host_,
                            [](char a, char b) { return lowerASCIIChar(a) == b; });
}

std::pair<std::string, bool> ResolveInternal(std::string_view server, std::string_view reference) {
  // Checked on the raw text before parsing. Browsers read a backslash in a web address as a slash,
  // so "/\other" could mean another host to them while a parser sees a path.
  if (reference.find_first_of("\r\n\\") != std::string_view::npos) return {"", false};
  const Result<parsedURL> base = parseURL(server);
  const Result<parsedURL> target = parseURL(reference);
  if (!base || !target) return {"", false};
  std::string resolved = resolveReference(*base, *target).String();
  const bool internal = SameOrigin(server, resolved);
  return {std::move(resolved), internal};
}

}  // namespace koravel::config
