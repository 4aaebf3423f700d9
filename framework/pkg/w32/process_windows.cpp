/*
 * Wraps process-level system calls behind narrow strings and Result values. Text is converted to
 * UTF-16 on the way in and back on the way out, and a failed call becomes an error built from the
 * last error code. Another system call may replace that code, so it is read right after the call
 * it belongs to.
 */
#include "framework/pkg/w32/process_windows.hpp"

#include <shellapi.h>

#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::w32 {

namespace {

Proc<decltype(::CreateMutexW)> boundCreateMutexW{modKernel32, "CreateMutexW"};
Proc<decltype(::GetCommandLineW)> boundGetCommandLineW{modKernel32, "GetCommandLineW"};
Proc<decltype(::LocalFree)> boundLocalFree{modKernel32, "LocalFree"};
Proc<decltype(::SetEnvironmentVariableW)> boundSetEnvironmentVariableW{modKernel32,
                                                                       "SetEnvironmentVariableW"};
Proc<decltype(::CommandLineToArgvW)> boundCommandLineToArgvW{modShell32, "CommandLineToArgvW"};

}  // namespace

Result<NamedMutex> CreateMutex(std::string_view name) {
  const std::wstring text = MustStringToUTF16(name);
  UniqueKernelHandle handle(boundCreateMutexW(nullptr, FALSE, text.c_str()));
  // Read at once: the call set it, also on success, when the name existed.
  const DWORD code = ::GetLastError();
  if (!handle) return std::unexpected(NewSystemError(code));
  // ERROR_ALREADY_EXISTS comes with a valid handle and counts as success, so the handle decides
  // about failure and the code only sets the flag.
  return NamedMutex{.Handle = std::move(handle), .AlreadyExisted = code == ERROR_ALREADY_EXISTS};
}

Result<std::vector<std::string>> CommandLineArguments() {
  int count = 0;
  wchar_t** argv = boundCommandLineToArgvW(boundGetCommandLineW(), &count);
  if (argv == nullptr) return std::unexpected(LastError());
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(UTF16PtrToString(argv[i]));
  // The array and its strings are one allocation: a single LocalFree releases them, and only after
  // the loop has converted each string.
  boundLocalFree(argv);
  return args;
}

Result<> SetEnvironmentVariable(std::string_view name, std::string_view value) {
  Result<std::u16string> nameUnits = StrictStringToUTF16(name);
  if (!nameUnits) return std::unexpected(nameUnits.error());
  // Both texts are converted before the environment is touched, so a refused value leaves the
  // variable as it was.
  Result<std::u16string> valueUnits = StrictStringToUTF16(value);
  if (!valueUnits) return std::unexpected(valueUnits.error());
  // An empty value arrives as an empty string, not as the null pointer that would delete the
  // variable.
  if (boundSetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(nameUnits->c_str()),
                                   reinterpret_cast<const wchar_t*>(valueUnits->c_str())) == 0) {
    return std::unexpected(LastError());
  }
  return {};
}

DWORD GetCurrentThreadId() {
  return procGetCurrentThreadId();
}

}  // namespace fenro::w32
