#include <windows.h>

#include <string>
#include <string_view>

#include "framework/pkg/w32/utf16.hpp"
#include "harness/dcomp/testing.hpp"

namespace harness::dcomp {
namespace {

// The build passes a host path; the prefix sees the host's root as drive Z.
std::wstring fromHost(std::string_view hostPath) {
  std::wstring path = L"Z:" + fenro::w32::MustStringToUTF16(std::string(hostPath));
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

HMODULE standIn() {
  static const HMODULE module = LoadLibraryW(fromHost(HARNESS_DCOMP_DLL).c_str());
  return module;
}

}  // namespace

bool serveDirectComposition() {
  const HMODULE loaded = standIn();
  if (loaded == nullptr) return false;
  // The program's own road: the system folder only.
  HMODULE found = LoadLibraryExW(L"dcomp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (found != nullptr) FreeLibrary(found);
  return found == loaded;
}

long liveCompositionObjects() {
  const HMODULE loaded = standIn();
  if (loaded == nullptr) return -1;
  using count = long (*)();
  auto read = reinterpret_cast<count>(
      reinterpret_cast<void*>(GetProcAddress(loaded, "StandInLiveObjects")));
  return read != nullptr ? read() : -1;
}

}  // namespace harness::dcomp
