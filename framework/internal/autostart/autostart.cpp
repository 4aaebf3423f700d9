/*
 * Builds and reads the texts behind an autostart entry: the value's name, the command line stored
 * under it and the status reported for it. A name is either a given identifier, which is checked
 * and refused with an error, or a slug made from the application's name, which is cleaned up
 * instead. Command lines are written with every part quoted, and the executable is read back from
 * them in lower case for comparison. Nothing here touches the registry.
 */
#include "framework/internal/autostart/autostart.hpp"

#include <fmt/format.h>

#include "framework/internal/browser/command_line.hpp"

namespace fenro::internal::autostart {

namespace {

// In bytes: 200 pass, 201 are refused.
constexpr std::size_t kMaxIdentifier = 200;

// Plain ASCII ranges, so the result does not depend on the locale and every byte of a non-ASCII
// character is refused.
bool allowedInIdentifier(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A text in double quotes with quotes, backslashes and control bytes escaped, so an identifier in
// an error cannot hide what it holds.
std::string quoted(std::string_view text, char mark) {
  std::string out(1, mark);
  for (const char c : text) {
    // `char` may be signed. Without the cast a byte such as 0xC3 would be negative, count as below
    // 0x20 and be escaped as a control byte.
    const auto byte = static_cast<unsigned char>(c);
    if (c == mark || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\x{:02x}", byte);
    } else {
      out += c;
    }
  }
  out += mark;
  return out;
}

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequenceLength(unsigned char lead) {
  // 0xE9 gives 3 and 0xC3 gives 2, while continuation bytes, 0xC0, 0xC1 and anything above 0xF4
  // cannot start a sequence and give 1.
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

Result<> validateAutostartIdentifier(std::string_view identifier) {
  if (identifier.size() > kMaxIdentifier) {
    return std::unexpected(
        errs::Errorf("autostart identifier too long (max 200): {}", quoted(identifier, '"')));
  }
  for (std::size_t i = 0; i < identifier.size(); ++i) {
    if (allowedInIdentifier(identifier[i])) continue;
    // Takes the whole character, so the message shows "é" and not half of it. The minimum keeps a
    // sequence cut off at the end of the text within bounds.
    const std::size_t length =
        std::min(sequenceLength(static_cast<unsigned char>(identifier[i])), identifier.size() - i);
    return std::unexpected(
        errs::Errorf("autostart identifier contains invalid character {} (allowed: A-Za-z0-9._-)",
                     quoted(identifier.substr(i, length), '\'')));
  }
  return {};
}

std::string autostartSlug(std::string_view name) {
  std::string slug;
  for (const char c : name) {
    if (c == ' ' || c == '\t') {
      slug += '-';
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_') {
      slug += c;
    } else if (c >= 'A' && c <= 'Z') {
      slug += lowerAscii(c);
    }
  }
  // " My App! " has become "-my-app-" by now; the first and last kept characters are at 1 and 6,
  // which gives "my-app". A name with no usable character at all ends up as "fenro-app".
  const std::size_t first = slug.find_first_not_of("-._");
  if (first == std::string::npos) return "fenro-app";
  const std::size_t last = slug.find_last_not_of("-._");
  return slug.substr(first, last - first + 1);
}

std::string quoteWindowsArg(std::string_view arg) {
  return browser::QuoteArgument(arg);
}

std::string autostartCommandLine(std::string_view executable,
                                 const std::vector<std::string>& arguments) {
  std::string line = quoteWindowsArg(executable);
  for (const auto& argument : arguments) {
    line += ' ';
    line += quoteWindowsArg(argument);
  }
  return line;
}

std::string parseWindowsCommandExe(std::string_view commandLine) {
  const std::size_t first = commandLine.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return {};
  const std::size_t last = commandLine.find_last_not_of(" \t\r\n\v\f");
  std::string_view line = commandLine.substr(first, last - first + 1);
  std::string_view exe;
  if (line.front() == '"') {
    line.remove_prefix(1);
    // Without a closing quote `find` returns `npos` and the rest of the line is taken.
    exe = line.substr(0, line.find('"'));
  } else {
    // An unquoted path ends at its first blank, so `C:\My App\a.exe` gives only `c:\my`.
    exe = line.substr(0, line.find_first_of(" \t"));
  }
  std::string lowered(exe);
  for (char& c : lowered) c = lowerAscii(c);
  return lowered;
}

AutostartStatus enabledStatus(std::string_view subKey, std::string_view valueName) {
  return AutostartStatus{
      .Enabled = true,
      .Path = fmt::format("HKCU\\{}\\{}", subKey, valueName),
      .Strategy = std::string(kStrategyRegistryRun),
  };
}

}  // namespace fenro::internal::autostart
