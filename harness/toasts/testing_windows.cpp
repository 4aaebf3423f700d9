#include <windows.h>

#include <stdexcept>

#include "harness/toasts/action_centre.hpp"
#include "harness/toasts/testing.hpp"

namespace harness::toasts {

namespace fs = std::filesystem;

namespace {

// The build passes host paths; the prefix sees the host's root as drive Z.
fs::path fromHost(std::string_view hostPath) {
  std::wstring path = L"Z:";
  // "/out/a.dll" becomes "Z:\out\a.dll".
  for (char c : hostPath) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  return fs::path(path);
}

// These must match the names DllGetActivationFactory compares; it answers any other with
// CLASS_E_CLASSNOTAVAILABLE.
constexpr const wchar_t* classes[] = {
    L"Windows.UI.Notifications.ToastNotificationManager",
    L"Windows.UI.Notifications.ToastNotification",
    L"Windows.Data.Xml.Dom.XmlDocument",
};

// The registry functions return their error code and do not set GetLastError, so the status itself
// is passed in.
void check(LSTATUS status, const char* what) {
  if (status != ERROR_SUCCESS) {
    throw std::runtime_error(std::string(what) + " failed: " + std::to_string(status));
  }
}

template <class F>
F procedure(void* module, const char* name) {
  auto* found = reinterpret_cast<F>(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name)));
  if (found == nullptr) throw std::runtime_error(std::string("stand-in lacks ") + name);
  return found;
}

void writeMachineText(const std::wstring& path, const wchar_t* name, const std::wstring& value) {
  HKEY key = nullptr;
  check(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr),
        "RegCreateKeyExW");
  // REG_SZ sizes are in bytes and count the terminator: "Both" is (4 + 1) * 2 = 10. The status is
  // checked only after the key is closed, since check may throw.
  const LSTATUS status =
      RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  check(status, "RegSetValueExW");
}

}  // namespace

fs::path standInDll() {
  return fromHost(HARNESS_TOASTS_DLL);
}

fs::path toastServerProgram() {
  return fromHost(HARNESS_TOAST_SERVER);
}

void installToastPlatform() {
  const std::wstring dll = standInDll().wstring();
  // The activation callback's proxy and stub, as the system registers them for its interfaces.
  const std::wstring proxyStub = L"{B1C7F1A4-6E0B-4C39-9F4D-2A51C0D3E7F0}";
  // A null value name sets the key's default value, where COM looks for the class id. That id must
  // equal proxyStubClass, the one class DllGetClassObject serves.
  writeMachineText(
      L"Software\\Classes\\Interface\\{53E31837-6600-4A81-9395-75CFFE746F94}\\ProxyStubClsid32",
      nullptr, proxyStub);
  writeMachineText(L"Software\\Classes\\CLSID\\" + proxyStub + L"\\InprocServer32", nullptr, dll);
  writeMachineText(L"Software\\Classes\\CLSID\\" + proxyStub + L"\\InprocServer32",
                   L"ThreadingModel", L"Both");
  for (const wchar_t* name : classes) {
    const std::wstring path =
        std::wstring(L"Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\") + name;
    HKEY key = nullptr;
    check(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                          &key, nullptr),
          "RegCreateKeyExW");
    const DWORD inProcess = 0;
    LSTATUS status =
        RegSetValueExW(key, L"DllPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(dll.c_str()),
                       static_cast<DWORD>((dll.size() + 1) * sizeof(wchar_t)));
    // Skipped after a failure, so that status keeps the first error for the check below.
    if (status == ERROR_SUCCESS) {
      status = RegSetValueExW(key, L"ActivationType", 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&inProcess), sizeof(inProcess));
    }
    RegCloseKey(key);
    check(status, "RegSetValueExW");
  }
}

actionCentre::actionCentre() {
  // The module the platform loaded for the program, or a first load of it.
  module_ = LoadLibraryW(standInDll().c_str());
  if (module_ == nullptr) throw std::runtime_error("cannot load the stand-in toast platform");
}

std::vector<recordedToast> actionCentre::toasts() const {
  auto count = procedure<actionCentreCount>(module_, "ActionCentreCount");
  auto text = procedure<actionCentreText>(module_, "ActionCentreText");
  const auto read = [&](std::int32_t index, toastText field) {
    // The first call only measures. For a text of 3 characters the second passes a capacity of 4,
    // because the DLL copies only when the capacity exceeds the length; the resize then drops the
    // terminator.
    const std::int32_t length = text(index, static_cast<std::int32_t>(field), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length) + 1, L'\0');
    text(index, static_cast<std::int32_t>(field), out.data(), length + 1);
    out.resize(static_cast<std::size_t>(length));
    return out;
  };
  std::vector<recordedToast> out;
  for (std::int32_t i = 0, n = count(); i < n; ++i) {
    out.push_back({read(i, toastText::appID), read(i, toastText::xml)});
  }
  return out;
}

std::int32_t actionCentre::activate(
    std::int32_t index, std::int32_t button,
    const std::vector<std::pair<std::wstring, std::wstring>>& inputs) const {
  // These pointers borrow the strings in inputs, which outlive the synchronous call below. Keys
  // and values pair up by position.
  std::vector<const wchar_t*> keys;
  std::vector<const wchar_t*> values;
  for (const auto& [key, value] : inputs) {
    keys.push_back(key.c_str());
    values.push_back(value.c_str());
  }
  // With no inputs the count is 0, and the DLL reads neither array.
  return procedure<actionCentreActivate>(module_, "ActionCentreActivate")(
      index, button, keys.data(), values.data(), static_cast<std::uint32_t>(inputs.size()));
}

// Leaves a file named by HARNESS_TOASTS_RECORD as it is.
void actionCentre::clear() const {
  procedure<actionCentreClear>(module_, "ActionCentreClear")();
}

}  // namespace harness::toasts
