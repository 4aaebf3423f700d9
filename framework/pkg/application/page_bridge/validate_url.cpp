#include "framework/pkg/application/page_bridge/validate_url.hpp"

#include <array>
#include <cstdint>

#include "framework/internal/url/url.hpp"

namespace fenro::application {

namespace {

// The next character of UTF-8 text at `at`, advancing past it; a byte that begins no valid
// sequence reads as U+FFFD, the replacement character.
char32_t nextCharacter(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    least = 0x10000;
  } else {
    ++at;
    return 0xFFFD;
  }
  if (at + length > text.size()) {
    ++at;
    return 0xFFFD;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0u) != 0x80u) {
      ++at;
      return 0xFFFD;
    }
    code = (code << 6) | (next & 0x3Fu);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++at;
    return 0xFFFD;
  }
  at += length;
  return code;
}

// Characters that are invisible, look like blanks, or turn the direction of text: an address
// holding one can show the user another address than the one opened.
bool dangerousCharacter(char32_t c) {
  struct span {
    char32_t first;
    char32_t last;
  };
  static constexpr std::array<span, 12> spans{{
      {0x0000, 0x001F},
      {0x007F, 0x007F},
      {0x0085, 0x0085},
      {0x00A0, 0x00A0},
      {0x1680, 0x1680},
      {0x2000, 0x200F},
      {0x2028, 0x202F},
      {0x205F, 0x2064},
      {0x206A, 0x206F},
      {0x3000, 0x3000},
      {0xFEFF, 0xFEFF},
      {0xFFF0, 0xFFFF},
  }};
  for (const span& s : spans) {
    if (c >= s.first && c <= s.last) return true;
  }
  return false;
}

// The schemes the user's browser and mail program answer. The system's URL handler starts
// whatever program registered any other scheme, with the page's text as its input.
bool allowedScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

}  // namespace

Result<std::string> ValidateAndSanitizeURL(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected(Error("null bytes not allowed in URL"));
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A byte below 0x20 is always a character of its own in UTF-8.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 && byte != '\t') {
      return std::unexpected(errs::Errorf("control character at position {} not allowed", i));
    }
  }
  Result<internal::url::parsedURL> parsed = internal::url::parseURL(text);
  if (!parsed) return std::unexpected(errs::Wrapf(parsed.error(), "invalid URL format"));
  if (!allowedScheme(parsed->Scheme)) return std::unexpected(Error("scheme not allowed"));
  if ((parsed->Scheme == "http" || parsed->Scheme == "https") && parsed->Host.empty()) {
    return std::unexpected(errs::Errorf("missing host for {} URL", parsed->Scheme));
  }
  if (text.find_first_of(";|`$\\<> \t\n\r") != std::string_view::npos) {
    return std::unexpected(Error("shell metacharacters not allowed"));
  }
  for (std::size_t at = 0; at < text.size();) {
    if (dangerousCharacter(nextCharacter(text, at))) {
      return std::unexpected(Error("dangerous unicode characters not allowed"));
    }
  }
  return parsed->String();
}

}  // namespace fenro::application
