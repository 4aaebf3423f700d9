#include "framework/pkg/application/single_instance_windows.hpp"

#include <shellapi.h>

#include "framework/pkg/w32/copydata.hpp"
#include "framework/pkg/w32/shell_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::application {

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
  w32::UniqueKernelHandle mutex(
      CreateMutexW(nullptr, FALSE, w32::MustStringToUTF16(names.mutex).c_str()));
  const DWORD code = GetLastError();
  // The handle of a mutex that already existed closes here, leaving the name to its holder.
  if (mutex && code == ERROR_ALREADY_EXISTS) return std::unexpected(errAlreadyRunning());
  if (!mutex) {
    // A mutex made by another user's session is there but not ours to open.
    if (code == ERROR_ACCESS_DENIED) return std::unexpected(errAlreadyRunning());
    return std::unexpected(errs::Wrapf(w32::NewSystemError(code), "create single instance mutex"));
  }
  handle_ = std::move(mutex);
  Result<w32::UniqueWindow> window =
      createEventTargetWindow(className_, windowName_, &windowsLock::wndProc);
  if (!window) {
    release();
    return std::unexpected(errs::Wrapf(window.error(), "create single instance window"));
  }
  hwnd_ = std::move(*window);
  SetWindowLongPtrW(hwnd_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return {};
}

Result<> windowsLock::notify(const std::string& text) {
  // The receiver is message-only, which FindWindowW does not see.
  HWND target = w32::FindMessageOnlyWindow(className_, windowName_);
  if (target == nullptr) return std::unexpected(Error("unable to notify other instance"));
  // A first instance that hangs must not hang every later launch with it.
  if (Result<> sent = w32::SendMessageToWindow(target, text, kNotifyTimeout); !sent) {
    return std::unexpected(errs::Wrapf(sent.error(), "unable to notify other instance"));
  }
  return {};
}

void windowsLock::release() {
  handle_.reset();
  hwnd_.reset();
}

LRESULT CALLBACK windowsLock::wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COPYDATA) return w32::DefWindowProc(window, message, wParam, lParam);
  const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  if (copy == nullptr || copy->dwData != w32::kSingleInstanceCopyDataTag) return 0;
  std::string text = w32::readCopyDataText(copy->lpData, copy->cbData);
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

Result<w32::UniqueWindow> createEventTargetWindow(const std::string& className,
                                                  const std::string& windowName,
                                                  WNDPROC procedure) {
  const std::wstring classText = w32::MustStringToUTF16(className);
  HINSTANCE module = w32::GetApplicationHandle();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = procedure;
  wc.hInstance = module;
  wc.lpszClassName = classText.c_str();
  (void)w32::RegisterClassEx(wc);  // already registered after a release is fine
  return w32::CreateWindowEx(0, className, windowName, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module,
                             nullptr);
}

std::vector<std::string> processArguments() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (argv == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(w32::UTF16PtrToString(argv[i]));
  LocalFree(argv);
  return args;
}

}  // namespace fenro::application
