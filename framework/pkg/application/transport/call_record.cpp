/*
 * Turns a runtime call, sent as a JSON body or as a URL query, into a callRecord. A body passes
 * twice: a full parse first proves it well-formed and within the depth bound, then a light scanner
 * cuts out the top-level members as raw text, which keeps "args" exactly as it was sent. The
 * scanner leaves out most bounds checks and depends on that first parse. A bad body yields an
 * error, while an unreadable query field is just left absent.
 */
#include "framework/pkg/application/transport/call_record.hpp"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "framework/internal/jsondecode/jsondecode.hpp"
#include "framework/internal/text/text.hpp"
#include "framework/pkg/application/bindings/argument_decoding.hpp"
#include "framework/pkg/application/page_bridge/lenient_json.hpp"

namespace fenro::application {

namespace {

// Reads nothing: the parse alone checks the text and its depth.
struct wellFormed {
  using json = nlohmann::json;
  // Each callback returns true because false would tell the parser to stop, and the rest of the
  // text would then go unchecked.
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(json::string_t&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
};

// A walk over well-formed JSON text: the members of its top-level object as raw texts.
class memberScanner {
 public:
  // The scanner keeps a view, and the members it hands out are views into the same text, so that
  // text must outlive both.
  explicit memberScanner(std::string_view text) : text_(text) {}

  // For {"a": [1, 2]} the key is "a" with its quotes and the value is [1, 2], inner blank
  // included.
  struct member {
    std::string_view key;  // with its quotes and escapes
    std::string_view value;
  };

  // False for a text that is not an object.
  bool members(std::vector<member>& out) {
    skipBlanks();
    if (at_ >= text_.size() || text_[at_] != '{') return false;
    ++at_;
    skipBlanks();
    // Reading without a bounds check is sound because a well-formed object has at least its
    // closing brace after the opening one. An empty object succeeds and leaves the list as it was.
    if (text_[at_] == '}') return true;
    for (;;) {
      skipBlanks();
      const std::size_t keyStart = at_;
      skipString();
      member m{text_.substr(keyStart, at_ - keyStart), {}};
      skipBlanks();
      ++at_;  // ':'
      skipBlanks();
      const std::size_t valueStart = at_;
      skipValue();
      m.value = text_.substr(valueStart, at_ - valueStart);
      out.push_back(m);
      skipBlanks();
      // After a value comes either a comma or the closing brace. Both are stepped over, and the
      // comma leads to the next round.
      if (text_[at_++] == '}') return true;
    }
  }

 private:
  void skipBlanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  void skipString() {
    ++at_;  // the opening quote
    while (text_[at_] != '"') at_ += text_[at_] == '\\' ? 2 : 1;
    ++at_;
  }
  void skipValue() {
    const char first = text_[at_];
    if (first == '"') {
      skipString();
      return;
    }
    if (first != '{' && first != '[') {
      // Numbers, true, false and null have no closing mark, so they run up to the next delimiter
      // or blank. In {"a":12} the value ends before the brace, which members still needs to see.
      while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && text_[at_] != ']' &&
             text_[at_] != ' ' && text_[at_] != '\t' && text_[at_] != '\n' && text_[at_] != '\r') {
        ++at_;
      }
      return;
    }
    int depth = 0;
    do {
      const char c = text_[at_];
      // Strings are skipped whole so that brackets inside them don't count: in ["]"] the depth
      // goes to 1 and falls to 0 at the last bracket. The first character is a bracket, so the
      // depth is at least 1 whenever this continue reaches the loop condition.
      if (c == '"') {
        skipString();
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++at_;
    } while (depth > 0);
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

bool isKey(std::string_view quoted, std::string_view name) {
  std::string key;
  if (quoted.find('\\') == std::string_view::npos) {
    key = quoted.substr(1, quoted.size() - 2);
  } else {
    Result<nlohmann::json> decoded = internal::jsondecode::Decode(quoted);
    if (!decoded) return false;
    key = decoded->get<std::string>();
  }
  return internal::text::asciiLowered(key) == name;
}

// Decodes the raw text of one member. The field name is added to a conversion error so that the
// caller learns which member had the wrong type.
Result<std::optional<std::int64_t>> integerField(std::string_view name, std::string_view raw) {
  Result<nlohmann::json> value = internal::jsondecode::Decode(raw);
  if (!value) return std::unexpected(value.error());
  Result<std::optional<std::int64_t>> read = decodeArgument<std::optional<std::int64_t>>(*value);
  if (!read) return std::unexpected(errs::Wrapf(read.error(), "field {}", errs::Quote(name)));
  return *read;
}

// The value of one hexadecimal digit, 'b' and 'B' both giving 11; -1 marks any other character.
int unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A query component: "+" is a blank, "%XX" a byte; a broken escape is none.
std::optional<std::string> unescapeQuery(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      // A missing digit counts as a bad one, so "%4" at the end is refused. "%41" gives 4 * 16 + 1
      // = 65, the letter A. A decoded byte isn't read again, hence "%2B" yields a plus sign and
      // not a blank.
      const int hi = i + 1 < text.size() ? unhex(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? unhex(text[i + 2]) : -1;
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// The parse has to come before the scan, since the scanner would read past the end of a truncated
// text. An array or a bare number passes the parse and is turned away by the scanner.
Result<callRecord> decodeCallBody(std::string_view body) {
  wellFormed reader;
  if (Result<> parsed =
          internal::jsondecode::Stream(body, reader, {.MaxDepth = runtimeCallMaxDepth});
      !parsed) {
    return std::unexpected(parsed.error());
  }
  std::vector<memberScanner::member> members;
  if (!memberScanner(body).members(members)) {
    return std::unexpected(Error("the body is not a JSON object"));
  }
  callRecord record;
  // A key given twice (in any letter case) counts as it was given last.
  for (const auto& m : members) {
    // An unreadable value ends the decoding at once, even when a later duplicate of the key would
    // be readable.
    if (isKey(m.key, "object")) {
      Result<std::optional<std::int64_t>> object = integerField("object", m.value);
      if (!object) return std::unexpected(object.error());
      record.object = *object;
    } else if (isKey(m.key, "method")) {
      Result<std::optional<std::int64_t>> method = integerField("method", m.value);
      if (!method) return std::unexpected(method.error());
      record.method = *method;
    } else if (isKey(m.key, "args")) {
      // Copied because the member is a view into the body, which the record may outlive. An
      // explicit null is kept as the text null, distinct from the empty string of an absent
      // member.
      record.args = std::string(m.value);
    }
  }
  return record;
}

callRecord decodeCallQuery(std::string_view rawQuery) {
  callRecord record;
  if (std::optional<std::string> object = queryValue(rawQuery, "object")) {
    record.object = parseDecimal(*object);
  }
  if (std::optional<std::string> method = queryValue(rawQuery, "method")) {
    record.method = parseDecimal(*method);
  }
  if (std::optional<std::string> args = queryValue(rawQuery, "args")) {
    wellFormed reader;
    // Text that fails the parse is dropped without an error, leaving args empty as if it hadn't
    // been sent.
    if (internal::jsondecode::Stream(*args, reader, {.MaxDepth = runtimeCallMaxDepth})) {
      record.args = std::move(*args);
    }
  }
  return record;
}

// Matching is by exact letter case, unlike the keys of a JSON body.
std::optional<std::string> queryValue(std::string_view rawQuery, std::string_view key) {
  while (!rawQuery.empty()) {
    const std::size_t amp = rawQuery.find('&');
    std::string_view pair = rawQuery.substr(0, amp);
    rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
    // A semicolon was once a separator too; a pair holding one reads differently elsewhere.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    // Splits at the first equals sign, so "a=1=2" has the value "1=2". A pair without one is a
    // name with an empty value.
    const std::size_t eq = pair.find('=');
    std::optional<std::string> name = unescapeQuery(pair.substr(0, eq));
    std::optional<std::string> value =
        unescapeQuery(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!name || !value) continue;
    if (*name == key) return value;
  }
  return std::nullopt;
}

std::optional<std::int64_t> parseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Covers a lone sign as well as empty text. It also refuses a second sign, blanks and trailing
  // characters, so from_chars below meets digits alone and can fail just by overflow.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc()) return std::nullopt;
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    if (magnitude > largest) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  // For negatives the bound is 2^63 instead of 2^63 - 1, which admits the smallest 64-bit number.
  // Negating in unsigned arithmetic avoids signed overflow: for 5, ~5 + 1 is 2^64 - 5, which
  // converts to -5.
  if (magnitude > largest + 1) return std::nullopt;
  // Two's complement holds one more negative number than positive ones.
  return static_cast<std::int64_t>(~magnitude + 1);
}

}  // namespace fenro::application
