#pragma once

// The framework's binding of the shell's common item dialogs (open and save): the configuration a
// dialog is made with, and the role names that become the dialog's client GUID, by which the
// system remembers the last folder and settings of each role.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fenro::internal::cfd {

struct FileFilter {
  std::string DisplayName;
  // One or more wildcard patterns separated by ";".
  std::string Pattern;
};

// Empty texts and a zero index leave their setting out.
struct DialogConfig {
  std::string Title;
  // The text the client GUID is made from.
  std::string Role;
  std::string DefaultFolder;
  std::string Folder;
  std::vector<FileFilter> FileFilters;
  // 0-based.
  std::uint32_t SelectedFileFilterIndex = 0;
  std::string FileName;
  std::string DefaultExtension;
  // The owner window's handle, or 0.
  std::uintptr_t ParentWindowHandle = 0;
};

// What the type list shows for a dialog given no filters.
[[nodiscard]] FileFilter builtInFilter();

// The RFC 4122 version-5 identifier of the text in the nil namespace, in its canonical lower-case
// form.
[[nodiscard]] std::string StringToUUID(std::string_view text);

}  // namespace fenro::internal::cfd
