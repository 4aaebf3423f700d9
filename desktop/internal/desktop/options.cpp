/*
 * Turns argument strings into the program's settings, or into an exit status with a message and
 * the usage text. One table drives both jobs: usage prints its rows, and parseCommandLine finds a
 * row by name and writes the result field its member pointer selects. The arguments are read once
 * from left to right, so a repeated option overwrites its earlier value and the first error ends
 * the parsing. The help option has no row and is recognised only after the lookup fails.
 */
#include "desktop/internal/desktop/options.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "framework/pkg/errs/errs.hpp"

namespace koravel::desktop {

namespace {

enum class optionKind { text, toggle };

// A row sets the member pointer that matches its kind and leaves the other null; the parser
// follows that pointer without testing it.
struct optionSpec {
  std::string_view name;
  optionKind kind;
  std::string_view valueName;  // in the usage, for a text option
  std::string_view text;
  std::string commandLine::*textField = nullptr;
  bool commandLine::*toggleField = nullptr;
};

// In the order the usage lists them.
const std::array<optionSpec, 3> kOptionSpecs{{
    {.name = "autostart",
     .kind = optionKind::toggle,
     .text = "Launch in the configured Windows startup mode",
     .toggleField = &commandLine::autostart},
    {.name = "profile",
     .kind = optionKind::text,
     .valueName = "DIR",
     .text = "Separate local settings/profile directory",
     .textField = &commandLine::profile},
    {.name = "url",
     .kind = optionKind::text,
     .valueName = "ADDRESS",
     .text = "Koravel server address",
     .textField = &commandLine::url},
}};

// The match is exact and case-sensitive, so "URL" finds nothing. The pointer leads into the
// constant table and needs no owner.
const optionSpec* findOption(std::string_view name) {
  for (const optionSpec& spec : kOptionSpecs) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

// The switch's values, as the command lines of other programs write them.
std::optional<bool> toggleValue(std::string_view value) {
  for (const std::string_view yes : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (value == yes) return true;
  }
  for (const std::string_view no : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (value == no) return false;
  }
  return std::nullopt;
}

}  // namespace

std::string usage(std::string_view defaultURL) {
  std::string out = "Usage: Koravel [options]\n";
  for (const optionSpec& spec : kOptionSpecs) {
    // A toggle has an empty valueName, which drops the separating space too: "--autostart", but
    // "--profile DIR".
    out += fmt::format("  --{}{}{}\n        {}", spec.name, spec.valueName.empty() ? "" : " ",
                       spec.valueName, spec.text);
    if (spec.textField == &commandLine::url && !defaultURL.empty()) {
      out += fmt::format(" (default {})", fenro::errs::Quote(defaultURL));
    }
    out += "\n";
  }
  out +=
      "  -h, --help\n        Show this help\n"
      "An option takes one or two leading dashes; its value follows \"=\" or comes as the next "
      "argument.\n";
  return out;
}

std::expected<commandLine, commandLineExit> parseCommandLine(std::span<const std::string> args,
                                                             std::string_view defaultURL) {
  // The default goes in first: an absent url keeps it, while "--url=" replaces it with an empty
  // text.
  commandLine parsed{.url = std::string(defaultURL)};
  const auto fail = [&](std::string message) {
    return std::unexpected(commandLineExit{
        .status = kUsageStatus, .message = std::move(message), .usage = usage(defaultURL)});
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Not an option: the rest belongs to others.
    if (arg.size() < 2 || arg[0] != '-') break;
    const std::size_t dashes = arg[1] == '-' ? 2 : 1;
    // Must come before the name is cut out, or "--" would be refused as an option with an empty
    // name.
    if (arg == "--") break;
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail(fmt::format("bad option syntax: {}", arg));
    }
    std::optional<std::string_view> value;
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    // The option as typed, dashes included but without its value: "-bogus=1" is reported as
    // "-bogus".
    const std::string_view written = arg.substr(0, dashes + name.size());
    const optionSpec* spec = findOption(name);
    if (spec == nullptr) {
      if (name == "h" || name == "help") {
        return std::unexpected(commandLineExit{.status = 0, .usage = usage(defaultURL)});
      }
      return fail(fmt::format("unknown option: {}", written));
    }
    if (spec->kind == optionKind::toggle) {
      // A bare switch means true, so an empty result implies that a value was given and can be
      // quoted below.
      const std::optional<bool> on = value ? toggleValue(*value) : true;
      if (!on) {
        return fail(fmt::format("invalid value {} for {}: use true or false",
                                fenro::errs::Quote(*value), written));
      }
      parsed.*spec->toggleField = *on;
      continue;
    }
    if (!value) {
      if (i + 1 == args.size()) return fail(fmt::format("option needs a value: {}", written));
      // Stepping the index here keeps the loop from reading the value as an option.
      value = args[++i];
    }
    parsed.*spec->textField = std::string(*value);
  }
  return parsed;
}

}  // namespace koravel::desktop
