#pragma once

// The current user's registry keys and text values the toast registration keeps.

#include <windows.h>

#include <optional>
#include <string>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/w32/handles_windows.hpp"

namespace fenro::services::notifications::registry {

// Creates the key under HKEY_CURRENT_USER, or opens it, with `access`.
[[nodiscard]] Result<w32::UniqueRegKey> createKey(const std::string& path, REGSAM access);
// Opens an existing key; a missing one is the system's "file not found" error.
[[nodiscard]] Result<w32::UniqueRegKey> openKey(const std::string& path, REGSAM access);
// The text value (empty name: the default value); none when it is missing.
[[nodiscard]] Result<std::optional<std::string>> readText(HKEY key, const std::string& name);
[[nodiscard]] Result<> writeText(HKEY key, const std::string& name, const std::string& value);
// Deletes the value; one that is missing, or whose key is, is no error.
[[nodiscard]] Result<> deleteValue(const std::string& path, const std::string& name);
// Whether `err` is the system's "file not found".
[[nodiscard]] bool isNotFound(const Error& err);

}  // namespace fenro::services::notifications::registry
