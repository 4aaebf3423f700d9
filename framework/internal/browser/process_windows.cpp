#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/internal/browser/command_line.hpp"
#include "framework/internal/browser/process.hpp"
#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::internal::browser {
namespace {

// A bare name ("rundll32") is taken from the system folder only, so a program of the same name
// in the current folder or on the path is never started instead.
Result<std::wstring> resolveProgram(const std::wstring& program) {
  if (program.find_first_of(L"\\/:") != std::wstring::npos) return program;
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return std::unexpected(errs::Wrapf(w32::NewSystemError(GetLastError()), "GetSystemDirectory"));
  }
  std::wstring path(folder, length);
  path += L'\\';
  path += program;
  if (program.find(L'.') == std::wstring::npos) path += L".exe";
  return path;
}

}  // namespace

Result<void> startAndForget(Command command) {
  auto fail = [&command](const Error& cause) -> Result<void> {
    return std::unexpected(errs::Wrapf(cause, "starting {}", command.program));
  };
  // The program and its arguments must arrive exactly as given: text that is not UTF-8 is refused.
  auto program = w32::StrictStringToWide(command.program, w32::InvalidUtf8::Refuse);
  if (!program) return fail(program.error());
  auto application = resolveProgram(*program);
  if (!application) return fail(application.error());

  std::vector<std::string> argv;
  argv.reserve(command.args.size() + 1);
  argv.push_back(w32::WideToUtf8(*application));
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  auto line = w32::StrictStringToWide(BuildCommandLine(argv), w32::InvalidUtf8::Refuse);
  if (!line) return fail(line.error());

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, so it gets a buffer of its own.
  if (!CreateProcessW(application->c_str(), line->data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &info)) {
    const DWORD code = GetLastError();
    return fail(w32::NewSystemError(code));
  }
  const w32::UniqueKernelHandle thread(info.hThread);
  w32::UniqueKernelHandle process(info.hProcess);

  conc::Spawn([process = std::move(process), exited = std::move(command.exited)] {
    DWORD status = 0;
    if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.get(), &status)) {
      if (exited) exited(-1);
      return;
    }
    if (exited) exited(static_cast<int>(status));
  });
  return {};
}

}  // namespace fenro::internal::browser
