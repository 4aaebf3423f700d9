/*
 * Turns an archive entry's name into a path below a root, or refuses it. safeJoin cleans the name,
 * has isLocal judge the original and the cleaned text together, and then joins and compares root
 * and result as native text. The original is still needed after cleaning because a leading
 * backslash, a NUL byte or bad UTF-8 is judged on what the archive wrote. The work is on text
 * alone, without asking the file system.
 */
#include "framework/pkg/updater/safe_join.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "framework/internal/slashpath/slashpath.hpp"

namespace fenro::updater {
namespace {

namespace fs = std::filesystem;

std::vector<std::string_view> splitSlashes(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // "<=" lets the loop run once more when start sits just past a final slash: "a/" gives "a" and
  // "", and an empty name gives one empty part. The last round sets start to size + 1, which ends
  // it.
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    parts.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Windows opens a device for these names in any folder, with any extension and with trailing
// blanks ("nul.txt", "COM1 .log"); the superscript digits count as digits there.
bool isReservedDeviceName(std::string_view element) {
  // Cut at the first dot, not the last, so "aux.tar.gz" is tested as "aux". "lpt3 .txt" leaves
  // "lpt3 ", which then loses its blank.
  std::string_view base = element.substr(0, element.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string lowered;
  for (const char c : base) {
    lowered.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  constexpr std::array<std::string_view, 6> whole = {"con", "prn",    "aux",
                                                     "nul", "conin$", "conout$"};
  if (std::find(whole.begin(), whole.end(), lowered) != whole.end()) return true;
  // Makes "lpt" an ordinary name and keeps the substr calls below within the text.
  if (lowered.size() < 4) return false;
  const std::string_view stem = std::string_view(lowered).substr(0, 3);
  if (stem != "com" && stem != "lpt") return false;
  // Kept as text because a superscript digit takes two bytes. "com10" leaves "10", which is
  // neither one digit nor a superscript, so it is allowed.
  const std::string_view digit = std::string_view(lowered).substr(3);
  constexpr std::array<std::string_view, 3> superscripts = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') ||
         std::find(superscripts.begin(), superscripts.end(), digit) != superscripts.end();
}

bool isLocal(std::string_view original, std::string_view cleaned) {
  if (original.find('\0') != std::string_view::npos || !isUTF8(original)) return false;
  // An empty original has no front(); safeJoin has returned by then, since an empty name cleans to
  // ".".
  if (cleaned.empty() || cleaned.front() == '/' || original.front() == '/' ||
      original.front() == '\\') {
    return false;
  }
  if (cleaned.find(':') != std::string_view::npos) return false;
  // Cleaning leaves a surplus ".." at the front, so looking there is enough. The slash in "../"
  // lets "..x/y" through.
  if (cleaned == ".." || cleaned.starts_with("../")) return false;
  const auto elements = splitSlashes(cleaned);
  // Windows drops a name's trailing dots and blanks, so "app/.. /x" would be written as "app/../x".
  const auto changedByWindows = [](std::string_view element) {
    return element.ends_with('.') || element.ends_with(' ');
  };
  return std::none_of(elements.begin(), elements.end(), isReservedDeviceName) &&
         std::none_of(elements.begin(), elements.end(), changedByWindows);
}

Error escapes(std::string_view name) {
  return errs::Errorf("updater: archive entry escapes root: {}", name);
}

}  // namespace

std::string cleanArchiveName(std::string_view name) {
  std::string slashed(name);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return internal::slashpath::Clean(slashed);
}

Result<fs::path> safeJoin(const fs::path& root, std::string_view name) {
  const std::string cleaned = cleanArchiveName(name);
  // The original is tested here too: "\xFF/.." also cleans to ".", and must go on to isLocal to be
  // refused.
  if (cleaned == "." && name.find('\0') == std::string_view::npos && isUTF8(name)) return root;
  if (!isLocal(name, cleaned)) return std::unexpected(escapes(name));
  fs::path base = root;
  base.make_preferred();
  fs::path joined = base / utf8Path(cleaned);
  joined.make_preferred();
  const fs::path::string_type rootText = base.native();
  const fs::path::string_type joinedText = joined.native();
  const bool rootEndsInSeparator =
      !rootText.empty() && rootText.back() == fs::path::preferred_separator;
  // Without the closing separator, root "/tmp/unpack" would count as a prefix of
  // "/tmp/unpacked/x". A root such as "/" has one already and must not get a second.
  const fs::path::string_type prefix =
      rootEndsInSeparator ? rootText : rootText + fs::path::preferred_separator;
  if (!joinedText.starts_with(prefix)) return std::unexpected(escapes(name));
  return joined;
}

fs::path cleanRoot(const fs::path& destination) {
  fs::path root = destination.lexically_normal();
  // Normalizing "/tmp/unpack/" keeps the last slash as an empty filename, which parent_path drops.
  // A bare "/" has no relative part and stays whole.
  if (!root.has_filename() && root.has_relative_path()) root = root.parent_path();
  return root.make_preferred();
}

fs::path utf8Path(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string pathText(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool isUTF8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      value = lead & 0x07;
    } else {
      // Reached by a stray continuation byte (0x80 to 0xBF), by 0xC0 and 0xC1, which can start
      // just overlong forms, and by 0xF5 and up, beyond U+10FFFF.
      return false;
    }
    // Keeps the reads below inside the text and refuses a character cut off at the end.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Six bits a byte: C3 A9 starts as 3 and becomes 3 << 6 | 0x29 = 0xE9.
      value = (value << 6) | (next & 0x3F);
    }
    // The smallest value that needs this length. E0 80 AF decodes to 0x2F, below 0x800, and is
    // refused as overlong.
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace fenro::updater
