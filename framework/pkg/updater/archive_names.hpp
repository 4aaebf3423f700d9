#pragma once

// The names an archive's entries take. The folder an update is unpacked into is on NTFS, which
// takes a name in either letter case for the same file, so two entries whose cleaned names differ
// only so would land on one file, the second over the first.

#include <string>
#include <string_view>
#include <unordered_map>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::updater {

// A cleaned entry name as the file system compares it: ASCII letters in lower case.
[[nodiscard]] std::string foldedName(std::string_view cleaned);

class entryNames {
 public:
  // Takes the name of an entry (as the archive gives it) that makes a folder or something else.
  // Refuses a name another entry took, unless both make the same folder, and a name that one
  // entry makes a file of and another passes through as a folder: "updater: archive entries
  // FIRST and SECOND name the same file".
  [[nodiscard]] Result<void> take(std::string_view name, bool folder);

 private:
  struct taker {
    std::string name;
    bool folder;
  };
  Result<void> takePlace(const std::string& place, std::string_view name, bool folder);
  std::unordered_map<std::string, taker> taken_;
};

}  // namespace fenro::updater
