/*
 * Converts text between UTF-8 and UTF-16 with its own decoder and encoder. UTF-8 input is read
 * through decodeUtf8, shared by Utf8ToUtf16 and isUtf8, so replacing and refusing agree on what is
 * malformed. The lenient and strict entry points differ in what they strip or refuse before
 * handing over to Utf8ToUtf16. On Windows the wchar_t functions wrap the char16_t ones.
 */
#include "framework/pkg/w32/utf16.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "framework/pkg/w32/system_error.hpp"

namespace fenro::w32 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `at`, advancing past it; malformed input yields none for one byte.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Needs at < text.size(), which the callers' loops ensure.
  unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  int length = 0;
  char32_t point = 0;
  // The smallest code point that needs this length. C0 AF decodes to 0x2F, below 0x80, and is
  // rejected as overlong.
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, point = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, point = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, point = lead & 0x07, minimum = 0x10000;
  } else {
    ++at;
    return std::nullopt;
  }
  // Checked before any continuation byte is read, which keeps the loop below inside the text.
  if (at + static_cast<std::size_t>(length) > text.size()) {
    ++at;
    return std::nullopt;
  }
  for (int i = 1; i < length; ++i) {
    unsigned char next = byte(at + static_cast<std::size_t>(i));
    if ((next & 0xC0) != 0x80) {
      // Skips the lead byte alone, so the byte that broke the sequence is decoded afresh: C3 41
      // gives U+FFFD and then "A".
      ++at;
      return std::nullopt;
    }
    // Each byte adds six bits: F0 9F 98 80 goes 0, 0x1F, 0x7D8, 0x1F600.
    point = (point << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if (point < minimum || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
    ++at;
    return std::nullopt;
  }
  at += static_cast<std::size_t>(length);
  return point;
}

bool isUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (!decodeUtf8(text, at)) return false;
  }
  return true;
}

// Does not check the point; callers pass no surrogate and nothing above U+10FFFF.
void appendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: a malformed byte gives one unit, and a four-byte sequence gives two.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t point = decodeUtf8(text, at).value_or(kReplacement);
    if (point >= 0x10000) {
      // U+1F600 leaves 0xF600; its upper ten bits 0x3D give D83D and its lower ten 0x200 give
      // DE00.
      point -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (point >> 10));
      out += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
    } else {
      out += static_cast<char16_t>(point);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // The inverse: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // Replaces only this unit; the next one is read on its own.
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

std::string stripNulls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\0') out += c;
  }
  return out;
}

std::u16string StringToUTF16(std::string_view text) {
  // Stripping comes first, so bytes that a NUL kept apart are decoded together.
  return Utf8ToUtf16(stripNulls(text));
}

Result<std::u16string> StrictStringToUTF16(std::string_view text, InvalidUtf8 invalid) {
  // Tested ahead of the UTF-8 check, so a text with both faults reports the invalid argument.
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected(ErrInvalidArgument());
  }
  if (invalid == InvalidUtf8::Refuse && !isUtf8(text)) return std::unexpected(ErrNotUtf8());
  return Utf8ToUtf16(text);
}

std::string UTF16PtrToString(const char16_t* units) {
  if (units == nullptr) return {};
  return Utf16ToUtf8(std::u16string_view(units));
}

#ifdef _WIN32
// The casts between wchar_t and char16_t below depend on this.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring MustStringToUTF16(std::string_view text) {
  std::u16string units = StringToUTF16(text);
  return std::wstring(reinterpret_cast<const wchar_t*>(units.data()), units.size());
}

Result<std::wstring> StrictStringToWide(std::string_view text, InvalidUtf8 invalid) {
  auto units = StrictStringToUTF16(text, invalid);
  if (!units) return std::unexpected(std::move(units.error()));
  return std::wstring(reinterpret_cast<const wchar_t*>(units->data()), units->size());
}

std::string UTF16PtrToString(const wchar_t* units) {
  return UTF16PtrToString(reinterpret_cast<const char16_t*>(units));
}

// Works by length, so an inner NUL survives, unlike in UTF16PtrToString.
std::string WideToUtf8(std::wstring_view text) {
  return Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}
#endif

}  // namespace fenro::w32
