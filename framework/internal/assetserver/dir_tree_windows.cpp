// Real paths on Windows: the final path of the opened file, so junctions and symbolic links are
// resolved by the system as it opens them.

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>

#include "framework/internal/assetserver/dir_tree.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace fenro::internal::assetserver::detail {

namespace fs = std::filesystem;

Result<fs::path> realPath(const fs::path& path) {
  // Opened for no access at all: only the file's identity is asked for.
  HANDLE opened =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      return std::unexpected(ErrNotExist());
    }
    return std::unexpected(w32::NewSystemError(code));
  }
  const w32::UniqueKernelHandle file(opened);
  std::wstring real(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(file.get(), real.data(), static_cast<DWORD>(real.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::unexpected(w32::NewSystemError(GetLastError()));
    if (length < real.size()) {
      real.resize(length);
      return fs::path(real);
    }
    real.resize(length);
  }
}

bool within(const fs::path& root, const fs::path& path) {
  // Windows names differ in case only as written; the file is the same.
  const auto same = [](const fs::path& a, const fs::path& b) {
    const std::wstring& x = a.native();
    const std::wstring& y = b.native();
    return x.size() == y.size() &&
           std::equal(x.begin(), x.end(), y.begin(),
                      [](wchar_t l, wchar_t r) { return std::towlower(l) == std::towlower(r); });
  };
  auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end(), same);
  return rootEnd == root.end();
}

bool isLink(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace fenro::internal::assetserver::detail
