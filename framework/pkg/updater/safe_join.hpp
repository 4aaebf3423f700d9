#pragma once

// Where an archive's entry may land: every entry name and link text is confined to the folder the
// archive is unpacked into, by the same rules on every system (a release built on one system is
// unpacked on Windows), so a name that Windows would read as a drive, a device or a stream is
// refused everywhere.

#include <filesystem>
#include <string>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::updater {

// A name with backslashes read as slashes and its separators, "." and ".." elements collapsed
// lexically, always with forward slashes; "." for a name that cancels out.
[[nodiscard]] std::string cleanArchiveName(std::string_view name);

// The path of the entry `name` inside `root`: the root itself for a name that cleans to ".", an
// "updater: archive entry escapes root: NAME" error for one that is not local (absolute, rooted,
// with a colon, a reserved device name, an element ending in a dot or a blank, a NUL byte or
// invalid UTF-8, or climbing above the root).
[[nodiscard]] Result<std::filesystem::path> safeJoin(const std::filesystem::path& root,
                                                     std::string_view name);

// The folder an archive is unpacked into, cleaned lexically, in the system's separators and without
// a trailing one: the root that safeJoin's results begin with.
[[nodiscard]] std::filesystem::path cleanRoot(const std::filesystem::path& destination);

// A path from UTF-8 text on every system, and back (a plain string is read in the ANSI code page on
// Windows). The text must be valid UTF-8.
[[nodiscard]] std::filesystem::path utf8Path(std::string_view text);
[[nodiscard]] std::string pathText(const std::filesystem::path& path);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
[[nodiscard]] bool isUTF8(std::string_view text);

}  // namespace fenro::updater
