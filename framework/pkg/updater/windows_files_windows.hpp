#pragma once

// The Win32 file and environment steps that the helper and the parent's restart share.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::updater {

// "<op> <path>: <system message>", keeping the system error as the cause.
[[nodiscard]] Error systemFailure(std::string_view op, const std::wstring& path, DWORD code);

[[nodiscard]] Result<> writeAll(HANDLE file, std::string_view text);

// The names in a folder (without "." and ".."), in name order.
[[nodiscard]] std::vector<std::wstring> folderEntries(const std::wstring& folder);
// The names matching a pattern of the system's wildcards; none when nothing matches.
[[nodiscard]] std::vector<std::wstring> matchingEntries(const std::wstring& pattern);

// Copies a file with its attributes and flushes the copy to disk; a partial copy is removed.
[[nodiscard]] Result<> copyFlushed(const std::wstring& from, const std::wstring& to);

// A variable of the process's environment; none when unset.
[[nodiscard]] std::optional<std::string> lookupEnvironmentVariable(const std::string& name);
// The same, empty when unset.
[[nodiscard]] std::string environmentVariable(const std::string& name);
// The user's temporary folder, without a trailing separator.
[[nodiscard]] std::string temporaryFolder();

// The file's bytes; none when it does not exist.
[[nodiscard]] Result<std::optional<std::string>> readWholeFile(const std::wstring& path);

}  // namespace fenro::updater
