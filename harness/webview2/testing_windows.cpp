#include <windows.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "framework/internal/webview2/webviewloader/loader.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "harness/webview2/testing.hpp"

namespace harness::webview2 {

namespace w32 = fenro::w32;

namespace {

namespace fs = std::filesystem;
namespace webviewloader = fenro::internal::webview2::webviewloader;
using webviewloader::releaseChannels;

// The build passes host paths; the prefix sees the host's root as drive Z.
fs::path fromHost(std::string_view hostPath) {
  // /build/x.dll becomes Z:\build\x.dll. The host path has to be absolute: without its leading
  // slash the result would be relative to drive Z's current folder.
  std::wstring path = L"Z:" + w32::MustStringToUTF16(hostPath);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return fs::path(path);
}

constexpr wchar_t browserVariable[] = L"HARNESS_WEBVIEW2_BROWSER";

// The channel number is an index into releaseChannels, in the same order the loops of updaterKeys
// walk it.
std::wstring keyPath(int channel) {
  return w32::MustStringToUTF16(std::string(webviewloader::updaterKeyPrefix) +
                                std::string(releaseChannels.at(channel).guid));
}

HKEY rootKey(registryRoot root) {
  return root == registryRoot::machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Registry calls return their status instead of setting the last error, so the number in the
// message is that status itself.
void check(LSTATUS status, const char* what) {
  if (status != ERROR_SUCCESS) {
    throw std::runtime_error(std::string(what) + " failed: " + std::to_string(status));
  }
}

void writeValue(registryRoot root, int channel, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  // Opens the key if it exists and creates it otherwise. Writing under the machine root needs a
  // process with administrator rights.
  check(RegCreateKeyExW(rootKey(root), keyPath(channel).c_str(), 0, nullptr, 0,
                        KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
        "RegCreateKeyExW");
  const LSTATUS status =
      RegSetValueExW(key, L"EBWebView", 0, type, static_cast<const BYTE*>(data), size);
  // Closed before the status is checked, because check throws and the handle would then stay open.
  RegCloseKey(key);
  check(status, "RegSetValueExW");
}

void deleteKey(registryRoot root, int channel) {
  const LSTATUS status =
      RegDeleteKeyExW(rootKey(root), keyPath(channel).c_str(), KEY_WOW64_32KEY, 0);
  // A key that is not there counts as deleted, so clear() can go through every channel without
  // asking which exist.
  if (status != ERROR_FILE_NOT_FOUND) check(status, "RegDeleteKeyExW");
}

}  // namespace

fs::path standInDll() {
  return fromHost(HARNESS_WEBVIEW2_DLL);
}
fs::path oldStandInDll() {
  return fromHost(HARNESS_WEBVIEW2_OLD_DLL);
}
std::string standInVersion() {
  return HARNESS_WEBVIEW2_VERSION;
}
std::string oldStandInVersion() {
  return HARNESS_WEBVIEW2_OLD_VERSION;
}

void installClientDll(const fs::path& runtimeFolder, const fs::path& dll) {
  const fs::path target = runtimeFolder / L"EBWebView" / L"x64";
  // Folders that already exist are accepted, so installing twice into one runtime folder works.
  fs::create_directories(target);
  const fs::path installed = target / L"EmbeddedBrowserWebView.dll";
  // A copy this process already loaded cannot be overwritten; it is the same build.
  if (fs::exists(installed) && fs::file_size(installed) == fs::file_size(dll)) return;
  fs::copy_file(dll, installed, fs::copy_options::overwrite_existing);
}

const standInControl* controlOf(const fs::path& dll) {
  // A DLL that is already loaded gives the same module again, so repeated calls read one shared
  // control table. The load is never undone, which keeps the returned pointer valid.
  HMODULE module = LoadLibraryW(dll.c_str());
  if (module == nullptr) throw std::runtime_error("loading the stand-in failed");
  auto proc = reinterpret_cast<standInControlProc>(
      reinterpret_cast<void*>(GetProcAddress(module, "StandInControl")));
  if (proc == nullptr) throw std::runtime_error("the stand-in has no control table");
  return proc();
}

std::optional<std::wstring> recordedText(const standInControl& control, std::int32_t index,
                                         creationText field) {
  // The first call only asks for the length, which leaves out the terminator. For "abc" it answers
  // 3, the buffer gets 4 characters for the second call, and the final resize cuts it back to 3.
  const std::int32_t length = control.creationText(index, field, nullptr, 0);
  if (length < 0) return std::nullopt;
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  control.creationText(index, field, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

scratchFolder::scratchFolder() {
  // Process 412 gets fenro-standin-412-0, then fenro-standin-412-1, so neither two folders of one
  // process nor two running processes share a name.
  static int next = 0;
  path_ = fs::temp_directory_path() / (L"fenro-standin-" + std::to_wstring(GetCurrentProcessId()) +
                                       L"-" + std::to_wstring(next++));
  // Process ids are reused, so a folder left by an earlier run may bear this name; removing it
  // first keeps the new one empty.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

scratchFolder::~scratchFolder() {
  // With an error code remove_all reports failure without throwing, for instance when a DLL in the
  // folder is still loaded.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// Holds an entry only for values that were read, so a channel without one ends up without a key
// again.
struct updaterKeys::saved {
  struct value {
    registryRoot root;
    int channel;
    DWORD type;
    std::vector<BYTE> data;
  };
  std::vector<value> values;
};

updaterKeys::updaterKeys() : saved_(new saved) {
  for (const registryRoot root : {registryRoot::machine, registryRoot::user}) {
    for (int channel = 0; channel < static_cast<int>(releaseChannels.size()); ++channel) {
      HKEY key = nullptr;
      if (RegOpenKeyExW(rootKey(root), keyPath(channel).c_str(), 0, KEY_READ | KEY_WOW64_32KEY,
                        &key) != ERROR_SUCCESS) {
        continue;
      }
      // The first query gives the size, the second the bytes. The type is kept too, so that a
      // number or an expandable text goes back as what it was.
      DWORD type = 0, size = 0;
      if (RegQueryValueExW(key, L"EBWebView", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::vector<BYTE> data(size);
        if (RegQueryValueExW(key, L"EBWebView", nullptr, &type, data.data(), &size) ==
            ERROR_SUCCESS) {
          saved_->values.push_back({root, channel, type, std::move(data)});
        }
      }
      RegCloseKey(key);
    }
  }
  clear();
}

updaterKeys::~updaterKeys() {
  try {
    // Removes what the test wrote, also in channels that had no value before, and only then writes
    // the saved values back.
    clear();
    for (const auto& v : saved_->values) {
      writeValue(v.root, v.channel, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
    }
  } catch (...) {
    // Nothing sensible is left to do in a test's clean-up.
  }
  delete saved_;
}

void updaterKeys::setFolder(registryRoot root, int channel, const std::wstring& folder,
                            bool expandable) {
  // The size is in bytes and includes the terminator: a folder of 5 characters is written as (5 +
  // 1) * 2 = 12 bytes.
  writeValue(root, channel, expandable ? REG_EXPAND_SZ : REG_SZ, folder.c_str(),
             static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
}

void updaterKeys::setNumber(registryRoot root, int channel, std::uint32_t value) {
  const DWORD number = value;
  writeValue(root, channel, REG_DWORD, &number, sizeof(number));
}

void updaterKeys::clear() {
  for (const registryRoot root : {registryRoot::machine, registryRoot::user}) {
    for (int channel = 0; channel < static_cast<int>(releaseChannels.size()); ++channel) {
      deleteKey(root, channel);
    }
  }
}

installedStandIn::installedStandIn() {
  wchar_t programFiles[MAX_PATH] = {};
  DWORD length = GetEnvironmentVariableW(L"ProgramFiles(x86)", programFiles, MAX_PATH);
  // The call answers 0 for a variable that is not set and the needed size when the buffer is too
  // small; both lead to the fallback.
  if (length == 0 || length >= MAX_PATH) {
    length = GetEnvironmentVariableW(L"ProgramFiles", programFiles, MAX_PATH);
  }
  if (length == 0 || length >= MAX_PATH) throw std::runtime_error("no Program Files folder");
  folder_ = fs::path(programFiles) / L"Koravel Test Runtime" /
            fs::path(w32::MustStringToUTF16(standInVersion()));
  installClientDll(folder_, standInDll());
  // Written after the DLL is in place. The keys_ member has already emptied the other channels, so
  // this is the only one set.
  keys_.setFolder(registryRoot::machine, 0, folder_.wstring());
}

// Has to name the same place installClientDll copies to.
fs::path installedStandIn::clientDll() const {
  return folder_ / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
}

std::string utf8Of(const fs::path& path) {
  return w32::WideToUtf8(path.wstring());
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
  while (!done()) {
    MSG msg;
    // Empties the queue before the condition is looked at again, since one message may post the
    // next.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Asked before the deadline, so a condition met by the last messages still counts as success.
    if (done()) break;
    if (GetTickCount64() >= deadline) return false;
    // Sleeps at most 20 ms, so a condition that changes without a message is noticed too.
    // MWMO_INPUTAVAILABLE also wakes it for messages that were already in the queue.
    MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  return true;
}

HRESULT environmentWaiter::EnvironmentCompleted(
    HRESULT errorCode, fenro::internal::webview2::edge::com::ICoreWebView2Environment* created) {
  namespace edge = fenro::internal::webview2::edge;
  done = true;
  code = errorCode;
  // By COM's rules the argument is only lent for this call, so a reference is taken to keep the
  // environment beyond it.
  environment = edge::retain(edge::bind<edge::ICoreWebView2Environment>(created));
  return S_OK;
}

std::optional<std::wstring> browserEndpoint() {
  std::ifstream file(fromHost(HARNESS_BROWSER_ENDPOINT_FILE));
  std::string endpoint;
  // A missing file, an empty file and an empty first line all mean that no browser runs.
  if (!file || !std::getline(file, endpoint) || endpoint.empty()) return std::nullopt;
  return w32::MustStringToUTF16(endpoint);
}

browserChosen::browserChosen(const std::wstring& endpoint) {
  SetEnvironmentVariableW(browserVariable, endpoint.c_str());
}

browserChosen::~browserChosen() {
  // A null value removes the variable instead of bringing back an earlier one, so lifetimes of two
  // such objects should not overlap.
  SetEnvironmentVariableW(browserVariable, nullptr);
}

}  // namespace harness::webview2
