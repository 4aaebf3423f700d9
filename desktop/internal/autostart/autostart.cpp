/*
 * Turns the wish to start at sign-in into calls on a Manager. To enable, Set() derives the
 * arguments from the settings path, asks for the program's path, measures the command line the two
 * would give and only then writes the entry, so a failure in an earlier step returns before the
 * manager is touched.
 */
#include "desktop/internal/autostart/autostart.hpp"

#include <filesystem>
#include <system_error>

#include "framework/internal/autostart/autostart.hpp"

namespace koravel::autostart {

namespace {

std::filesystem::path fromUtf8(std::string_view text) {
  // Through char8_t, because a path built from plain char text is read in the system's code page
  // on Windows, which would garble UTF-8 names.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string toUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// UTF-16 units of UTF-8 text: one per character, two for those beyond the Basic Multilingual
// Plane (four-byte sequences).
std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Continuation bytes (10xxxxxx) add nothing: the two bytes C3 A9 count 1, the four bytes F0 9F
    // 98 80 count 2.
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

std::size_t trailingBackslashes(std::string_view text) {
  const std::size_t last = text.find_last_not_of('\\');
  return last == std::string_view::npos ? text.size() : text.size() - last - 1;
}

}  // namespace

Result<std::vector<std::string>> entryArguments(std::string_view settingsPath) {
  std::filesystem::path dir = fromUtf8(settingsPath).parent_path();
  // A bare "settings.json" has no parent folder and means the working directory.
  if (dir.empty()) dir = ".";
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  if (ec) {
    return std::unexpected(fenro::errs::Errorf("profile path {}: {}", toUtf8(dir), ec.message()));
  }
  absolute = absolute.lexically_normal();
  // "C:\Users\me\Koravel\." normalises to a trailing separator, which the folder does not need.
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  return std::vector<std::string>{"--autostart", "--profile", toUtf8(absolute)};
}

Result<> validateCommand(std::string_view executable, const std::vector<std::string>& arguments) {
  // No separator before the first part.
  std::ptrdiff_t count = -1;
  const auto add = [&count](std::string_view part) {
    const std::string quoted = fenro::internal::autostart::quoteWindowsArg(part);
    const std::size_t units = utf16Length(quoted);
    if (quoted.starts_with('"')) {
      // The extra unit is the blank before the part; the -1 above cancels it for the program.
      count += static_cast<std::ptrdiff_t>(units + 1);
    } else {
      // Counted as if quoted, as a path with a blank would be: two quotes, and the trailing
      // backslashes doubled before the closing one.
      count += static_cast<std::ptrdiff_t>(units + trailingBackslashes(part) + 3);
    }
  };
  add(executable);
  for (const std::string& argument : arguments) add(argument);
  // Exactly 260 units still pass.
  if (count > static_cast<std::ptrdiff_t>(kMaxCommandLine)) {
    return std::unexpected(Error(
        "the app or profile path is too long for Windows startup; move the app to a shorter path"));
  }
  return {};
}

Result<> Set(Manager& manager, bool wanted, std::string_view settingsPath) {
  return Set(manager, wanted, settingsPath, ownExecutable);
}

Result<> Set(Manager& manager, bool wanted, std::string_view settingsPath,
             const std::function<Result<std::string>()>& executable) {
  // Removal needs no path, so a profile path too long to enable cannot keep an entry from being
  // removed.
  if (!wanted) return manager.Disable();
  Result<std::vector<std::string>> arguments = entryArguments(settingsPath);
  if (!arguments) return std::unexpected(arguments.error());
  Result<std::string> program = executable();
  if (!program) return std::unexpected(program.error());
  // The program's path serves this check alone; the manager receives just the identifier and the
  // arguments.
  if (Result<> valid = validateCommand(*program, *arguments); !valid) return valid;
  return manager.EnableWithOptions(fenro::application::AutostartOptions{
      .Identifier = std::string(kIdentifier), .Arguments = std::move(*arguments)});
}

}  // namespace koravel::autostart
