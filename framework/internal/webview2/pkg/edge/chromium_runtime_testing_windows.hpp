#pragma once

// The stand-in runtime installed as a Chromium's fixed browser folder, for the tests of Chromium
// records under Wine.

#include <windows.h>

#include <filesystem>

#include "harness/webview2/testing.hpp"

namespace fenro::internal::webview2::edge::installed {

// The stand-in installed as a fixed browser folder, once per process: the copy the loader loads
// stays in use until the process ends. Test processes run side by side, so the first copy is
// made under a lock.
inline std::filesystem::path installedRuntime(const wchar_t* name,
                                              const std::filesystem::path& dll) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
  HANDLE lock = CreateMutexW(nullptr, FALSE, L"fenro-chromium-test-runtime");
  if (lock != nullptr) WaitForSingleObject(lock, 30000);
  ::harness::webview2::installClientDll(folder, dll);
  if (lock != nullptr) {
    ReleaseMutex(lock);
    CloseHandle(lock);
  }
  return folder;
}

// The current stand-in's folder, or the old copy's, whose version gates stay shut.
inline const std::filesystem::path& runtimeFolder(bool old) {
  static const std::filesystem::path current =
      installedRuntime(L"fenro-chromium-runtime", ::harness::webview2::standInDll());
  static const std::filesystem::path previous =
      installedRuntime(L"fenro-chromium-old-runtime", ::harness::webview2::oldStandInDll());
  return old ? previous : current;
}

inline std::filesystem::path clientDllIn(const std::filesystem::path& folder) {
  return folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
}

}  // namespace fenro::internal::webview2::edge::installed
