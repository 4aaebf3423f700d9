#include "framework/internal/fileexplorer/fileexplorer_windows.hpp"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "framework/internal/fileexplorer/fileexplorer.hpp"
#include "framework/internal/scope/scope_exit.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::internal::fileexplorer {
namespace {

// How long a killed process is given to be gone before the caller moves on.
constexpr DWORD kKilledWaitMs = 2000;

std::wstring wide(const std::u16string& units) {
  return std::wstring(reinterpret_cast<const wchar_t*>(units.data()), units.size());
}

}  // namespace

std::string environmentValue(const std::string& name) {
  const std::wstring wideName = w32::MustStringToUTF16(name);
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    if (length < value.size()) {
      value.resize(length);
      return w32::WideToUtf8(value);
    }
    // Too small: the length asked for includes the terminator.
    value.assign(length, L'\0');
  }
}

void runAndWait(const std::string& application, const std::string& commandLine,
                std::chrono::milliseconds limit) {
  auto applicationUnits = w32::StrictStringToUTF16(application);
  auto lineUnits = w32::StrictStringToUTF16(commandLine);
  if (!applicationUnits || !lineUnits) return;
  const std::wstring program = wide(*applicationUnits);
  // CreateProcessW may write into the command line, so it gets a buffer of its own.
  std::wstring line = wide(*lineUnits);

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE nul =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (nul == INVALID_HANDLE_VALUE) return;
  const w32::UniqueKernelHandle nulOwner(nul);

  // The null device is the only handle the child inherits, whatever other threads hold open.
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  if (size == 0) return;
  std::vector<std::byte> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return;
  const scope::Exit deleteAttributes([attributes] { DeleteProcThreadAttributeList(attributes); });
  HANDLE inherited = nul;
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &inherited,
                                 sizeof(inherited), nullptr, nullptr)) {
    return;
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul;
  startup.StartupInfo.hStdOutput = nul;
  startup.StartupInfo.hStdError = nul;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                      &startup.StartupInfo, &info)) {
    return;
  }
  const w32::UniqueKernelHandle thread(info.hThread);
  const w32::UniqueKernelHandle process(info.hProcess);

  const auto waitMs = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, INFINITE - 1);
  if (WaitForSingleObject(process.get(), static_cast<DWORD>(waitMs)) == WAIT_TIMEOUT) {
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), kKilledWaitMs);
  }
}

void runFileManager(const std::string& commandLine, std::chrono::milliseconds limit) {
  // The full path: a bare name would be searched for in the program's and the current folder
  // first, where any explorer.exe could be waiting.
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemWindowsDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  std::wstring program(folder, length);
  if (program.back() != L'\\') program += L'\\';
  program += L"explorer.exe";
  runAndWait(w32::WideToUtf8(program), commandLine, limit);
}

}  // namespace fenro::internal::fileexplorer
