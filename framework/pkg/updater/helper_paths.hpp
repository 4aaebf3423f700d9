#pragma once

// Lexical path operations of the update helper. Paths are Windows paths here ('\' or '/' between
// their elements); the host tests use '/' alone, which every operation accepts too.

#include <string>
#include <string_view>

namespace fenro::updater {

// Everything before the last separator ("." when there is none).
[[nodiscard]] std::string parentFolder(std::string_view path);
// Everything after the last separator.
[[nodiscard]] std::string baseName(std::string_view path);
// `name` inside `folder`, with one separator between them (the folder's own kind).
[[nodiscard]] std::string joinPath(std::string_view folder, std::string_view name);
// The shortest Windows path naming the same file by lexical rules alone: '/' becomes '\',
// repeated separators, "." elements and ".." elements after a name go; a trailing separator goes
// unless the path is a root.
[[nodiscard]] std::string cleanWindowsPath(std::string_view path);

}  // namespace fenro::updater
