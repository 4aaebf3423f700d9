/*
 * Finds the WebView2 client DLL, either under a folder the caller names or through the updater's
 * registry keys, and reports the runtime's version. The lower steps turn "missing" errors into
 * errRuntimeNotFound through mapFindErr; the channel search goes on after that error and stops on
 * others. A named folder is answered from the DLL's version resource, an installed runtime from
 * the name of its folder. At the top, "not found" becomes an empty text instead of an error.
 */
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/internal/webview2/webviewloader/loader.hpp"
#include "framework/internal/webview2/webviewloader/path.hpp"
#include "framework/pkg/panics/panics.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::internal::webview2::webviewloader {
namespace {

std::wstring wide(std::string_view text) {
  return w32::MustStringToUTF16(text);
}

// A path that does not fit is cut and reported with a length equal to the buffer size, so only a
// smaller length is accepted. Otherwise the buffer doubles, from 260 to 520 and so on, and the
// call is repeated.
Result<std::string> executablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  while (true) {
    SetLastError(0);
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::unexpected(w32::NewSystemError(GetLastError()));
    if (length < buffer.size()) return w32::WideToUtf8({buffer.data(), length});
    buffer.resize(buffer.size() * 2);
  }
}

Result<std::string> findClientDllInFolder(std::string_view folder) {
  std::string dll = joinPath({folder, "EBWebView", "x64", clientDllName});
  SetLastError(0);
  // Only the existence of the name is tested here; the DLL is not loaded.
  if (GetFileAttributesW(wide(dll).c_str()) == INVALID_FILE_ATTRIBUTES) {
    return std::unexpected(mapFindErr(w32::NewSystemError(GetLastError())));
  }
  return dll;
}

// The "EBWebView" text of an open updater key; an expandable text is taken as it is.
Result<std::string> readRuntimeFolder(HKEY key) {
  static constexpr wchar_t valueName[] = L"EBWebView";
  std::vector<BYTE> data(256);
  DWORD type = 0;
  while (true) {
    // The size goes in as the buffer's capacity and comes back as the bytes used or needed, so it
    // is set afresh in each round.
    DWORD size = static_cast<DWORD>(data.size());
    const LSTATUS status =
        w32::procRegQueryValueExW(key, valueName, nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) {
      // The value can grow between two calls, so the loop asks again instead of relying on the
      // size just reported.
      data.resize(size + sizeof(wchar_t));
      continue;
    }
    if (status != ERROR_SUCCESS) {
      return std::unexpected(mapFindErr(w32::NewSystemError(static_cast<std::uint32_t>(status))));
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
      return std::unexpected(Error("unexpected key value type"));
    }
    // The size is in bytes and a stored text may or may not include its terminator. "C:\rt" stored
    // with one is 12 bytes, so 6 units, cut to 5 at the first NUL.
    std::wstring_view text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
    if (const auto nul = text.find(L'\0'); nul != std::wstring_view::npos) {
      text = text.substr(0, nul);
    }
    return w32::WideToUtf8(text);
  }
}

Result<installedRuntime> findInstalledClientDllForChannel(HKEY root,
                                                          const releaseChannel& channel) {
  const std::string keyPath = std::string(updaterKeyPrefix) + std::string(channel.guid);
  HKEY opened = nullptr;
  // The updater's keys are read from the 32-bit registry view, even when the process is 64-bit.
  const LSTATUS status =
      w32::procRegOpenKeyExW(root, wide(keyPath).c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &opened);
  if (status != ERROR_SUCCESS) {
    return std::unexpected(mapFindErr(w32::NewSystemError(static_cast<std::uint32_t>(status))));
  }
  const w32::UniqueRegKey key(opened);
  auto folder = readRuntimeFolder(key.get());
  if (!folder) return std::unexpected(folder.error());
  if (folder->empty()) return std::unexpected(errRuntimeNotFound());
  // The version is the folder's last element: "C:\rt\120.0.2210.91" gives 120.0.2210.91. A name
  // that does not parse counts as no runtime, so the search goes on.
  auto found = parseVersion(baseName(*folder));
  if (!found) return std::unexpected(errRuntimeNotFound());
  if (found->compare(minimumRuntimeVersion()) < 0) return std::unexpected(errRuntimeNotFound());
  auto dll = findEmbeddedClientDll(*folder);
  // A missing DLL is already mapped by the callee; this also covers the executable path lookup it
  // makes for a relative folder.
  if (!dll) return std::unexpected(mapFindErr(dll.error()));
  return installedRuntime{std::move(*dll), std::move(*found)};
}

// Runs one of the three version calls: failure is a zero result or a last-error value left behind.
template <class Call>
Result<DWORD> versionCall(const char* failure, Call call) {
  // The last-error value outlives earlier calls, so without this reset an old code would be taken
  // for a failure of this call. When a code is set it is reported in preference to the fixed text.
  SetLastError(0);
  const DWORD result = call();
  const DWORD lastError = GetLastError();
  if (lastError != 0) return std::unexpected(w32::NewSystemError(lastError));
  if (result == 0) return std::unexpected(Error(failure));
  return result;
}

// The ProductVersion text of a version resource's block.
Result<std::string> productVersion(void* block) {
  void* text = nullptr;
  UINT length = 0;
  auto queried = versionCall("VerQueryValue failed", [&] {
    return static_cast<DWORD>(w32::procVerQueryValueW(
        block, L"\\StringFileInfo\\040904B0\\ProductVersion", &text, &length));
  });
  if (!queried) return std::unexpected(queried.error());
  // The length counts characters with the terminator: "120.0.2210.91" reports 14 and 13 are
  // converted. The text points into the block, so it is converted before the block is freed.
  if (length <= 1 || text == nullptr) return std::string();
  return w32::WideToUtf8({static_cast<const wchar_t*>(text), length - 1});
}

}  // namespace

Result<std::string> findEmbeddedClientDll(std::string_view browserFolder) {
  std::string folder(browserFolder);
  // A relative folder is taken from the executable's folder, not the current directory: "runtime"
  // beside C:\app\program.exe becomes C:\app\runtime.
  if (!isAbsolutePath(folder)) {
    auto exe = executablePath();
    if (!exe) return std::unexpected(exe.error());
    folder = joinPath({dirPath(*exe), folder});
  }
  return findClientDllInFolder(folder);
}

// The channel outranks the registry root: a channel is looked up for the machine and then for the
// user before the next channel is tried.
Result<installedRuntime> findInstalledClientDll(bool preferCanary) {
  const HKEY roots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
  for (std::size_t i = 0; i < releaseChannels.size(); ++i) {
    // With four channels and preferCanary set, i = 0 picks index 3 and i = 3 picks index 0.
    const auto& channel = releaseChannels[preferCanary ? releaseChannels.size() - 1 - i : i];
    for (const HKEY root : roots) {
      auto found = findInstalledClientDllForChannel(root, channel);
      if (found) {
        // The channel comes from the table and replaces whatever parseVersion read from the folder
        // name.
        found->found.channel = std::string(channel.name);
        return found;
      }
      // An error such as access denied ends the search here, so a later channel does not hide it.
      if (!errs::Is(found.error(), errRuntimeNotFound())) return found;
    }
  }
  return std::unexpected(errRuntimeNotFound());
}

Result<std::string> findEmbeddedBrowserVersion(std::string_view clientDll) {
  const std::wstring path = wide(clientDll);
  auto size = versionCall("GetFileVersionInfoSize failed",
                          [&] { return w32::procGetFileVersionInfoSizeW(path.c_str(), nullptr); });
  if (!size) return std::unexpected(size.error());
  std::vector<BYTE> block(*size);
  auto filled = versionCall("GetFileVersionInfo failed", [&] {
    return static_cast<DWORD>(w32::procGetFileVersionInfoW(path.c_str(), 0, *size, block.data()));
  });
  if (!filled) return std::unexpected(filled.error());

  // The version query reads from a fixed global copy of the block.
  w32::UniqueGlobalMemory copy(GlobalAlloc(0, block.size()));
  if (!copy) panics::Panic("globalAlloc failed");
  // Memory allocated with flag 0 is fixed, so its handle is the pointer itself and needs no lock.
  std::memcpy(copy.get(), block.data(), block.size());
  // The result owns its text, and a failure is held here too, so the copy is freed on both
  // outcomes before returning.
  Result<std::string> version = productVersion(copy.get());
  // Freed here rather than by the owner, which cannot report a failed free.
  freeGlobalCopy(copy.release());
  return version;
}

void freeGlobalCopy(void* copy) {
  // GlobalFree returns null on success and the handle itself on failure.
  if (GlobalFree(copy) != nullptr) panics::Panic("globalFree failed");
}

Result<std::string> GetAvailableCoreWebView2BrowserVersionString(std::string_view browserFolder) {
  if (!browserFolder.empty()) {
    auto dll = findEmbeddedClientDll(browserFolder);
    if (!dll) {
      if (errs::Is(dll.error(), errRuntimeNotFound())) return std::string();
      return std::unexpected(dll.error());
    }
    return findEmbeddedBrowserVersion(*dll);
  }
  auto installed = findInstalledClientDll(false);
  if (!installed) {
    if (errs::Is(installed.error(), errRuntimeNotFound())) return std::string();
    return std::unexpected(installed.error());
  }
  // This text carries the channel, as in "120.0.2210.91 beta"; the embedded branch returns the
  // DLL's ProductVersion text alone.
  return installed->found.String();
}

}  // namespace fenro::internal::webview2::webviewloader
