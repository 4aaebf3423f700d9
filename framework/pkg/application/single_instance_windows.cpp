#include "framework/pkg/application/single_instance_windows.hpp"

#include <shellapi.h>

#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::application {
namespace {

constexpr ULONG_PTR kCopyDataTag = 1542;

// The received units up to the first NUL, never past `bytes`.
std::string readCopyText(const void* data, std::size_t bytes) {
  if (data == nullptr) return {};
  const auto* units = static_cast<const wchar_t*>(data);
  std::size_t count = 0;
  while (count < bytes / sizeof(wchar_t) && units[count] != L'\0') ++count;
  return w32::WideToUtf8(std::wstring_view(units, count));
}

}  // namespace

windowsLock::windowsLock(std::function<void(const std::string&)> warning)
    : warning_(std::move(warning)) {}

windowsLock::~windowsLock() {
  release();
}

Result<> windowsLock::acquire(const std::string& uniqueID) {
  if (uniqueID.empty())
    return std::unexpected(Error("UniqueID is required for single instance lock"));
  uniqueID_ = uniqueID;
  const singleInstanceNames names = namesFor(uniqueID);
  className_ = names.className;
  windowName_ = names.windowName;

  SetLastError(0);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, w32::MustStringToUTF16(names.mutex).c_str());
  const DWORD code = GetLastError();
  if (mutex != nullptr && code == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return std::unexpected(errAlreadyRunning());
  }
  if (mutex == nullptr) {
    // A mutex made by another user's session is there but not ours to open.
    if (code == ERROR_ACCESS_DENIED) return std::unexpected(errAlreadyRunning());
    return std::unexpected(errs::Wrapf(w32::NewSystemError(code), "create single instance mutex"));
  }
  handle_ = mutex;
  hwnd_ = createEventTargetWindow(className_, windowName_, &windowsLock::wndProc);
  if (hwnd_ == nullptr) {
    const DWORD failure = GetLastError();
    release();
    return std::unexpected(
        errs::Wrapf(w32::NewSystemError(failure), "create single instance window"));
  }
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return {};
}

Result<> windowsLock::notify(const std::string& text) {
  const std::wstring className = w32::MustStringToUTF16(className_);
  const std::wstring windowName = w32::MustStringToUTF16(windowName_);
  // The receiver is message-only, which FindWindowW does not see.
  HWND target = FindWindowExW(HWND_MESSAGE, nullptr, className.c_str(), windowName.c_str());
  if (target == nullptr) return std::unexpected(Error("unable to notify other instance"));
  const std::wstring units = w32::MustStringToUTF16(text);
  COPYDATASTRUCT copy{};
  copy.dwData = kCopyDataTag;
  copy.cbData = static_cast<DWORD>((units.size() + 1) * sizeof(wchar_t));
  copy.lpData = const_cast<wchar_t*>(units.c_str());
  DWORD_PTR answer = 0;
  SetLastError(0);
  // A first instance that hangs must not hang every later launch with it.
  if (SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy),
                          SMTO_ABORTIFHUNG | SMTO_BLOCK, kNotifyTimeoutMs, &answer) == 0) {
    return std::unexpected(
        errs::Wrapf(w32::NewSystemError(GetLastError()), "unable to notify other instance"));
  }
  return {};
}

void windowsLock::release() {
  if (handle_ != nullptr) CloseHandle(std::exchange(handle_, nullptr));
  if (hwnd_ != nullptr) DestroyWindow(std::exchange(hwnd_, nullptr));
}

LRESULT CALLBACK windowsLock::wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COPYDATA) return DefWindowProcW(window, message, wParam, lParam);
  const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  if (copy == nullptr || copy->dwData != kCopyDataTag) return 0;
  std::string text = readCopyText(copy->lpData, copy->cbData);
  // The main thread must never wait for the receiving task: while one hand-off is still queued
  // a further one is dropped.
  if (!secondInstanceQueue().TrySend(std::move(text))) {
    auto* lock = reinterpret_cast<windowsLock*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (lock != nullptr && lock->warning_) {
      lock->warning_("second instance launch dropped: the previous one is still being handled");
    }
  }
  return 0;
}

HWND createEventTargetWindow(const std::string& className, const std::string& windowName,
                             WNDPROC procedure) {
  const std::wstring classText = w32::MustStringToUTF16(className);
  const std::wstring nameText = w32::MustStringToUTF16(windowName);
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = procedure;
  wc.hInstance = module;
  wc.lpszClassName = classText.c_str();
  RegisterClassExW(&wc);  // already registered after a release is fine
  return CreateWindowExW(0, classText.c_str(), nameText.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                         nullptr, module, nullptr);
}

std::vector<std::string> processArguments() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (argv == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(w32::WideToUtf8(argv[i]));
  LocalFree(argv);
  return args;
}

}  // namespace fenro::application
