#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include "framework/internal/browser/test_process.hpp"
#include "framework/internal/browser/utf16.hpp"

namespace fenro::internal::browser::testing {

std::string ownExecutable() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return toUtf8(path);
}

std::vector<std::string> ownArguments() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (argv == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(toUtf8(argv[i]));
  LocalFree(argv);
  return args;
}

}  // namespace fenro::internal::browser::testing
