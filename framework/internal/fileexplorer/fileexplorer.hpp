#pragma once

// Opening the system file manager on a folder, or on a file's folder with the file selected.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::fileexplorer {

// The whole operation, waiting for the file manager included, ends within this time.
inline constexpr std::chrono::milliseconds kTimeLimit{10'000};

// Makes `path` absolute and clean, checks that it exists and runs the file manager on it, waiting
// at most kTimeLimit. A path that names an existing file or folder as written is taken as it
// stands; only otherwise are its environment references ($NAME, ${NAME}) expanded first. Only a
// path that cannot be resolved or accessed is an error; how the file manager's run ends is not.
[[nodiscard]] Result<> OpenFileManager(const std::string& path, bool selectFile);

// Runs a complete command line as it stands, waits at most `limit` for it to end and kills it when
// the limit passes first. How the run ends is of no interest to the caller.
using commandRunner =
    std::function<void(const std::string& commandLine, std::chrono::milliseconds limit)>;

// The runner OpenFileManager uses; process-wide so that tests can see the command line without
// starting anything. Replace it only while no OpenFileManager is running.
[[nodiscard]] commandRunner& runner();

// The product's runner: the file manager from the Windows folder.
void runFileManager(const std::string& commandLine, std::chrono::milliseconds limit);

// The value of the environment variable `name`, empty when it is unset.
[[nodiscard]] std::string environmentValue(const std::string& name);

// Replaces $NAME (letters, digits, underscores) and ${NAME} (anything up to the brace) with
// value(NAME). Everything else stays as it is: %NAME%, a lone "$", "${}" and an unclosed "${".
[[nodiscard]] std::string expandEnvironment(
    std::string_view text, const std::function<std::string(const std::string&)>& value);

// `path` made absolute against the current directory and cleaned lexically: separators made
// uniform, repeated ones merged, "." and ".." resolved, no trailing separator except at a root.
[[nodiscard]] Result<std::filesystem::path> absoluteClean(std::string_view path);

// The file manager's command line: `explorer.exe /select,"<path>"` or `explorer.exe "<path>"`.
// The file manager parses the line itself, so a path holding a double quote (or a NUL, which would
// cut the line short) is refused: it could end the quoted path and add arguments.
[[nodiscard]] Result<std::string> fileManagerCommandLine(const std::filesystem::path& path,
                                                         bool select);

}  // namespace fenro::internal::fileexplorer
