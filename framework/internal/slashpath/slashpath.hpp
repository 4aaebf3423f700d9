#pragma once

// Slash-separated names, whatever the system's own separator: the asset host's file names and the
// entries of an archive.

#include <string>
#include <string_view>

namespace fenro::internal::slashpath {

// The shortest name for the same file by lexical processing alone ("a/./b/../c" is "a/c", "" is
// "."); ".." elements that climb above the start are kept, and a rooted name stays rooted (where
// ".." above the root is dropped).
[[nodiscard]] std::string Clean(std::string_view path);

}  // namespace fenro::internal::slashpath
