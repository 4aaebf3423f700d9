/*
 * Gets the running test binary's path and arguments from Windows and returns them as UTF-8. The
 * arguments come from splitting the process's raw command line with CommandLineToArgvW.
 */
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include "framework/internal/browser/test_process.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::internal::browser::testing {

std::string ownExecutable() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // Cuts the buffer to the characters written; a failed call reports 0 and so gives an empty path.
  path.resize(length);
  return w32::WideToUtf8(path);
}

std::vector<std::string> ownArguments() {
  int count = 0;
  const w32::UniqueLocalMemory<wchar_t*> argv(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> args;
  if (!argv) return args;
  for (int i = 0; i < count; ++i) args.push_back(w32::WideToUtf8(argv.get()[i]));
  return args;
}

}  // namespace fenro::internal::browser::testing
