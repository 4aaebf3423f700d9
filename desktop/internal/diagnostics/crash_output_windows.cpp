#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "desktop/internal/diagnostics/diagnostics.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace koravel::diagnostics {

namespace w32 = fenro::w32;

// Crash reports reach standard error two ways: the C runtime's stream (the terminate report, the
// runtime's own abort message) and the process's standard error handle (what the system and
// other libraries write). Both are pointed at the crash file.
Result<> redirectCrashOutput(const std::string& path) {
  HANDLE created = w32::procCreateFileW(w32::MustStringToUTF16(path).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created == INVALID_HANDLE_VALUE) {
    return std::unexpected(fenro::errs::Wrapf(w32::LastError(), "open {}", path));
  }
  w32::UniqueKernelHandle file(created);
  // The descriptor takes the handle over; closing it closes the handle.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_WRONLY | _O_BINARY);
  if (fd < 0) return std::unexpected(fenro::errs::Errorf("redirect stderr: no descriptor"));
  (void)file.release();
  std::fflush(stderr);
  // A program without a console starts without descriptor 2; _dup2 gives it one either way, with
  // a handle of its own.
  const bool moved = _dup2(fd, 2) == 0;
  _close(fd);
  if (!moved) return std::unexpected(fenro::errs::Errorf("redirect stderr: _dup2 failed"));
  std::clearerr(stderr);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(2));
  if (w32::procSetStdHandle(STD_ERROR_HANDLE, handle) == 0) {
    return std::unexpected(fenro::errs::Wrapf(w32::LastError(), "redirect stderr"));
  }
  return {};
}

}  // namespace koravel::diagnostics
