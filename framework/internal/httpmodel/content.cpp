/*
 * Serves bytes held in memory over the request and response model, whole or as one byte range.
 * ServeContent fills in the headers first, because they are fixed once the status goes out, then
 * writes the status and last the body. The type comes from the writer's own header, the name's
 * extension or a look at the leading bytes, in that order. parseRange reduces the Range header to
 * an offset and a length, and its answer decides between 200, 206 and 416.
 */
#include "framework/internal/httpmodel/content.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace fenro::internal::httpmodel {
namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), lower);
  return out;
}

// Keys are lower case and carry the dot, because TypeByExtension compares its normalised key with
// them exactly.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kExtensions{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".svg", "image/svg+xml"},
    {".webp", "image/webp"},
    {".woff2", "font/woff2"},
    {".wasm", "application/wasm"},
}};

// substr clamps to the data, so input shorter than the prefix compares unequal instead of being
// read past its end.
bool startsWith(std::string_view data, std::string_view prefix) {
  return data.substr(0, prefix.size()) == prefix;
}

// An HTML tag at the start, in any case, ended by a space or ">".
bool startsWithTag(std::string_view data, std::string_view tag) {
  // One byte must follow the tag for the end check below, so "<html" alone does not match.
  if (data.size() <= tag.size()) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    // Only the data is lowered, so callers must pass the tag in lower case.
    if (lower(data[i]) != tag[i]) return false;
  }
  char end = data[tag.size()];
  return end == ' ' || end == '>';
}

bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Bytes that never occur in text: control characters other than the usual white space.
bool isBinaryByte(unsigned char c) {
  // Bytes from 0x80 up count as text, which lets UTF-8 through; a signed char would make them
  // negative and so binary.
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1B;
}

struct ByteRange {
  std::uint64_t first;
  std::uint64_t length;
};

// Whole also stands for a header that is malformed or not supported.
enum class RangeAnswer { Whole, Partial, Unsatisfiable };

std::optional<std::uint64_t> parseNumber(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars accepts no sign or leading space for an unsigned value. The end check refuses "4x",
  // and ec reports an overflow.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Only one range is served; a header this does not understand is ignored, as a server may do.
RangeAnswer parseRange(std::string_view header, std::uint64_t size, ByteRange& out) {
  constexpr std::string_view kUnit = "bytes=";
  if (!startsWith(header, kUnit)) return RangeAnswer::Whole;
  std::string_view spec = header.substr(kUnit.size());
  while (!spec.empty() && isWhitespace(spec.front())) spec.remove_prefix(1);
  while (!spec.empty() && isWhitespace(spec.back())) spec.remove_suffix(1);
  if (spec.find(',') != std::string_view::npos) return RangeAnswer::Whole;
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return RangeAnswer::Whole;
  std::string_view firstText = spec.substr(0, dash);
  std::string_view lastText = spec.substr(dash + 1);
  // Suffix form, counted from the end: with size 10, "-3" gives offset 7 and length 3, while "-30"
  // is cut to 10 and gives the whole content.
  if (firstText.empty()) {
    auto suffix = parseNumber(lastText);
    if (!suffix) return RangeAnswer::Whole;
    if (*suffix == 0 || size == 0) return RangeAnswer::Unsatisfiable;
    std::uint64_t n = std::min(*suffix, size);
    out = {size - n, n};
    return RangeAnswer::Partial;
  }
  auto first = parseNumber(firstText);
  if (!first) return RangeAnswer::Whole;
  // With size 0 the subtraction would wrap round to a huge number.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!lastText.empty()) {
    auto parsed = parseNumber(lastText);
    // The order is checked before clamping. With size 10, "12-14" must reach the 416 test below;
    // clamped first it would look reversed, like "4-2", and be ignored.
    if (!parsed || *parsed < *first) return RangeAnswer::Whole;
    last = std::min(*parsed, last);
  }
  // Past this test first <= last holds, so the length cannot wrap: "8-100" of 10 bytes has last 9
  // and length 2.
  if (*first >= size) return RangeAnswer::Unsatisfiable;
  out = {*first, last - *first + 1};
  return RangeAnswer::Partial;
}

}  // namespace

std::string TypeByExtension(std::string_view ext) {
  std::string key = lowered(ext);
  // front() below needs a non-empty key.
  if (key.empty()) return {};
  if (key.front() != '.') key.insert(key.begin(), '.');
  for (const auto& [e, type] : kExtensions) {
    if (e == key) return std::string(type);
  }
  if (key == ".txt") return "text/plain; charset=utf-8";
  return {};
}

std::string DetectContentType(std::string_view data) {
  data = data.substr(0, 512);
  if (startsWith(data, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (startsWith(data, "\xFF\xD8\xFF")) return "image/jpeg";
  if (startsWith(data, "GIF87a") || startsWith(data, "GIF89a")) return "image/gif";
  // The size test comes first because substr throws when its start lies beyond the end; 14 is
  // offset 8 plus six characters.
  if (startsWith(data, "RIFF") && data.size() >= 14 && data.substr(8, 6) == "WEBPVP") {
    return "image/webp";
  }
  if (startsWith(data, "wOF2")) return "font/woff2";
  // The length is given because the signature starts with a zero byte. Taken as a C string it
  // would be empty, and an empty prefix matches all data.
  if (startsWith(data, std::string_view("\0asm", 4))) return "application/wasm";

  // White space may precede markup, but the binary signatures above must stand at the very first
  // byte.
  std::string_view text = data;
  while (!text.empty() && isWhitespace(text.front())) text.remove_prefix(1);
  for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body", "<script", "<style",
                               "<title", "<div", "<p", "<!--"}) {
    // A comment opener needs no space or ">" after it, unlike the tags.
    if (tag == "<!--" ? startsWith(text, tag) : startsWithTag(text, tag)) {
      return "text/html; charset=utf-8";
    }
  }
  if (startsWith(text, "<svg") || startsWith(text, "<?xml")) {
    // An SVG image or any other XML document; only SVG is served to pages from memory.
    if (text.find("<svg") != std::string_view::npos) return "image/svg+xml";
    return "text/xml; charset=utf-8";
  }
  // Empty data passes through this loop and ends up as plain text.
  for (char c : data) {
    if (isBinaryByte(static_cast<unsigned char>(c))) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

std::string HTTPDate(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  constexpr std::array<std::string_view, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // floor rounds towards the past, so a time before 1970 still falls on the right day and the time
  // of day is not negative.
  const auto midnight = floor<std::chrono::days>(t);
  const year_month_day date(midnight);
  const hh_mm_ss clock(floor<seconds>(t - midnight));
  const weekday wd(midnight);
  // c_encoding() counts from Sunday as 0, matching the order of days; months count from 1, hence
  // the subtraction.
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", days[wd.c_encoding()],
                     static_cast<unsigned>(date.day()),
                     months[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

void ServeContent(ResponseWriter& w, const Request& r, std::string_view name,
                  std::string_view content,
                  std::optional<std::chrono::system_clock::time_point> modified) {
  auto& h = w.Headers();
  // A file without a time of its own (one built into the program) says nothing of it.
  if (modified && *modified > std::chrono::system_clock::time_point{}) {
    h.Set("Last-Modified", HTTPDate(*modified));
  }
  if (!h.Has("Content-Type")) {
    std::string type;
    // The last dot counts, even one in a directory: "dir.d/file" gives ".d/file", which matches no
    // row, so the content decides.
    if (auto dot = name.rfind('.'); dot != std::string_view::npos) {
      type = TypeByExtension(name.substr(dot));
    }
    if (type.empty()) type = DetectContentType(content);
    h.Set("Content-Type", type);
  }
  h.Set("Accept-Ranges", "bytes");

  const std::uint64_t size = content.size();
  ByteRange range{0, size};
  int status = StatusOK;
  if (std::string header = r.Headers.Get("Range"); !header.empty()) {
    switch (parseRange(header, size, range)) {
      case RangeAnswer::Whole:
        range = {0, size};
        break;
      case RangeAnswer::Partial:
        status = StatusPartialContent;
        // The end in Content-Range is inclusive: offset 2 and length 3 of 10 bytes give "bytes
        // 2-4/10". A partial range holds at least one byte.
        h.Set("Content-Range",
              fmt::format("bytes {}-{}/{}", range.first, range.first + range.length - 1, size));
        break;
      case RangeAnswer::Unsatisfiable:
        h.Set("Content-Range", fmt::format("bytes */{}", size));
        Error(w, StatusText(StatusRequestedRangeNotSatisfiable),
              StatusRequestedRangeNotSatisfiable);
        return;
    }
  }
  // Taken after the switch, so it is the length of the part sent, not of the whole content.
  h.Set("Content-Length", fmt::format("{}", range.length));
  w.WriteHeader(status);
  // By now HEAD has received the same status and headers as a GET would.
  if (r.Method == "HEAD") return;
  w.Write(content.substr(range.first, range.length));
}

}  // namespace fenro::internal::httpmodel
