#include "framework/pkg/application/single_instance/single_instance_windows.hpp"

#include "framework/pkg/w32/copydata.hpp"
#include "framework/pkg/w32/process_windows.hpp"
#include "framework/pkg/w32/shell_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "framework/pkg/w32/window_windows.hpp"
#include "framework/pkg/w32/windowdata_windows.hpp"

namespace fenro::application {

windowsLock::windowsLock(handOffWarning warning) : warning_(std::move(warning)) {}

windowsLock::~windowsLock() {
  release();
}

Result<> windowsLock::acquire(const std::string& uniqueID, handOffQueue received) {
  if (uniqueID.empty())
    return std::unexpected(Error("UniqueID is required for single instance lock"));
  uniqueID_ = uniqueID;
  const singleInstanceNames names = namesFor(uniqueID);
  className_ = names.className;
  windowName_ = names.windowName;

  Result<w32::NamedMutex> mutex = w32::CreateMutex(names.mutex);
  if (!mutex) {
    // A mutex made by another user's session is there but not ours to open.
    const w32::SystemError* code = w32::AsSystemError(mutex.error());
    if (code != nullptr && code->Code() == ERROR_ACCESS_DENIED) {
      return std::unexpected(errAlreadyRunning());
    }
    return std::unexpected(errs::Wrapf(mutex.error(), "create single instance mutex"));
  }
  // The handle of a mutex that already existed closes here, leaving the name to its holder.
  if (mutex->AlreadyExisted) return std::unexpected(errAlreadyRunning());
  handle_ = std::move(mutex->Handle);
  received_ = std::move(received);
  Result<w32::UniqueWindow> window =
      createEventTargetWindow(className_, windowName_, &windowsLock::wndProc);
  if (!window) {
    release();
    return std::unexpected(errs::Wrapf(window.error(), "create single instance window"));
  }
  hwnd_ = std::move(*window);
  w32::SetWindowUserData(hwnd_.get(), this);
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
  // Set once the window exists; nothing is sent to it before.
  if (auto* lock = static_cast<windowsLock*>(w32::GetWindowUserData(window))) {
    lock->receive(copy->lpData, copy->cbData);
  }
  return 0;
}

void windowsLock::receive(const void* data, std::size_t size) {
  // No launch makes a hand-off this large: it is not read, so it cannot hold up the main thread.
  if (size > kMaxHandOffBytes) {
    if (warning_) {
      warning_(fmt::format("second instance launch refused: its {} bytes are more than {}", size,
                           kMaxHandOffBytes));
    }
    return;
  }
  // The main thread must never wait for the receiving task: while one hand-off is still queued
  // a further one is dropped.
  if (!received_ || !received_->TrySend(w32::readCopyDataText(data, size))) {
    if (warning_) {
      warning_("second instance launch dropped: the previous one is still being handled");
    }
  }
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
  Result<std::vector<std::string>> args = w32::CommandLineArguments();
  return args ? std::move(*args) : std::vector<std::string>{};
}

}  // namespace fenro::application
