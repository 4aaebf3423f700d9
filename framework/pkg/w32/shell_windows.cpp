/*
 * Puts COM and shell calls behind Result and optional. COM and tray failures keep their HRESULT as
 * the error code, while the message box and the timed send report the thread's last error.
 * NewTaskbarList3 makes one COM initialisation and hands it to the TaskbarList3 it returns, whose
 * Release ends it, so each success is matched by one CoUninitialize on the same thread. Text
 * arrives as UTF-8 and is converted into local UTF-16 buffers, which must outlive the call that
 * gets their pointers.
 */
#include "framework/pkg/w32/shell_windows.hpp"

#include "framework/internal/scope/scope_exit.hpp"
#include "framework/pkg/panics/panics.hpp"
#include "framework/pkg/w32/copydata.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::w32 {

namespace {

// The cast keeps all 32 bits: RPC_E_CHANGED_MODE, negative as an HRESULT, becomes the code
// 0x80010106.
Error hresultError(HRESULT result) {
  return NewSystemError(static_cast<std::uint32_t>(result));
}

// HRESULT is signed, so it is cast to match the unsigned case labels. The cases need no break
// because Panic does not come back.
void panicOnBrokenCom(std::string_view call, HRESULT result) {
  switch (static_cast<std::uint32_t>(result)) {
    case 0x8000FFFFu:
      panics::Panic(fmt::format("{} failed with E_UNEXPECTED", call));
    case 0x8007000Eu:
      panics::Panic(fmt::format("{} failed with E_OUTOFMEMORY", call));
    case 0x80070057u:
      panics::Panic(fmt::format("{} failed with E_INVALIDARG", call));
    default:
      return;
  }
}

}  // namespace

HRESULT CoInitializeEx(DWORD model) {
  const HRESULT result = procCoInitializeEx(nullptr, model);
  panicOnBrokenCom("CoInitializeEx", result);
  return result;
}

HRESULT CoCreateInstance(REFCLSID classId, DWORD context, REFIID interfaceId, void** result) {
  const HRESULT created = procCoCreateInstance(classId, nullptr, context, interfaceId, result);
  panicOnBrokenCom("CoCreateInstance", created);
  return created;
}

void CoUninitialize() {
  procCoUninitialize();
}

// Moving empties the other list_, which turns the other object's Release into a no-op, so COM is
// uninitialised once and not twice.
TaskbarList3::TaskbarList3(TaskbarList3&& other) noexcept : list_(std::move(other.list_)) {}

TaskbarList3& TaskbarList3::operator=(TaskbarList3&& other) noexcept {
  if (this != &other) {
    // Drops this object's own list and COM initialisation before taking over the other's. The
    // self-check above keeps an assignment to itself from releasing the list it is meant to keep.
    Release();
    list_ = std::move(other.list_);
  }
  return *this;
}

void TaskbarList3::Release() {
  // A non-null list_ also stands for the COM initialisation still owed, so one test covers both.
  // The object goes first, because no COM object may be used once its apartment is torn down.
  if (!list_) return;
  list_.reset();
  w32::CoUninitialize();
}

// Needs a live list_, so it must not be called after Release or after the object was moved from.
Result<> TaskbarList3::SetOverlayIcon(HWND window, HICON icon, std::string_view description) {
  const std::wstring text = MustStringToUTF16(description);
  const HRESULT result = list_->SetOverlayIcon(window, icon, text.c_str());
  if (result != S_OK) return std::unexpected(hresultError(result));
  return {};
}

Result<TaskbarList3> NewTaskbarList3() {
  const HRESULT initialised = w32::CoInitializeEx(COINIT_APARTMENTTHREADED);
  // S_FALSE means that COM was already initialised on this thread with the same model; it still
  // counts and needs its own CoUninitialize. A real failure returns before the guard exists, so
  // the caller's initialisation is left alone.
  if (initialised != S_OK && initialised != S_FALSE) {
    return std::unexpected(hresultError(initialised));
  }
  // Declared before the list, so a list that fails is released before COM is uninitialised.
  internal::scope::Exit uninitialise([] { w32::CoUninitialize(); });
  ComPtr<ITaskbarList3> list;
  const HRESULT created =
      w32::CoCreateInstance(CLSID_TaskbarList, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                            reinterpret_cast<void**>(list.put()));
  if (created != S_OK) return std::unexpected(hresultError(created));
  // The taskbar list requires HrInit to succeed before its other methods are used.
  if (const HRESULT ready = list->HrInit(); ready != S_OK) {
    return std::unexpected(hresultError(ready));
  }
  // The taskbar list now owns the initialisation.
  uninitialise.Dismiss();
  return TaskbarList3(std::move(list));
}

Result<int> MessageBoxWithIcon(HWND owner, std::string_view text, std::string_view caption,
                               WORD iconId, UINT style) {
  const std::wstring body = MustStringToUTF16(text);
  const std::wstring title = MustStringToUTF16(caption);
  MSGBOXPARAMSW params{};
  params.cbSize = sizeof(params);
  params.hwndOwner = owner;
  params.hInstance = GetApplicationHandle();
  params.lpszText = body.c_str();
  params.lpszCaption = title.c_str();
  params.dwStyle = style;
  // The system reads lpszIcon only when the style has MB_USERICON, so the caller's style must
  // carry it. The resource is looked up in the module given as hInstance.
  params.lpszIcon = MAKEINTRESOURCEW(iconId);
  const int pressed = procMessageBoxIndirectW(&params);
  // No button has the id 0, so 0 can only mean failure. The last error is read before the strings
  // are destroyed, which could overwrite it.
  if (pressed == 0) return std::unexpected(LastError());
  return pressed;
}

Result<RECT> GetSystrayBounds(HWND owner, UINT iconId) {
  NOTIFYICONIDENTIFIER identifier{};
  identifier.cbSize = sizeof(identifier);
  identifier.hWnd = owner;
  identifier.uID = iconId;
  ::RECT rect{};
  const HRESULT result = procShell_NotifyIconGetRect(&identifier, &rect);
  // The HRESULT is the failure: the last error is often 0 here.
  if (result != S_OK) return std::unexpected(hresultError(result));
  return fromRECT(rect);
}

std::optional<APPBARDATA> GetTaskbarPosition() {
  APPBARDATA data{};
  data.cbSize = sizeof(data);
  if (procSHAppBarMessage(ABM_GETTASKBARPOS, &data) == 0) return std::nullopt;
  return data;
}

Result<> SendMessageToWindow(HWND window, std::string_view text,
                             std::optional<std::chrono::milliseconds> timeout) {
  // The units must stay alive until the receiver has returned: the send is synchronous.
  copyDataText message = makeCopyDataText(text);
  COPYDATASTRUCT data{};
  // The tag goes in dwData so that a receiver can tell this message from other WM_COPYDATA
  // traffic.
  data.dwData = kSingleInstanceCopyDataTag;
  data.cbData = message.CbData;
  data.lpData = message.Units.data();
  const auto lParam = reinterpret_cast<LPARAM>(&data);
  if (!timeout) {
    procSendMessageW(window, WM_COPYDATA, 0, lParam);
    return {};
  }
  DWORD_PTR answer = 0;
  const auto limit = static_cast<UINT>(timeout->count());
  // SMTO_ABORTIFHUNG gives up early on a hung receiver, and SMTO_BLOCK keeps this thread from
  // handling other requests meanwhile. The receiver's answer is not looked at: success says that
  // it returned in time, not that it accepted the text.
  if (procSendMessageTimeoutW(window, WM_COPYDATA, 0, lParam, SMTO_ABORTIFHUNG | SMTO_BLOCK, limit,
                              &answer) == 0) {
    return std::unexpected(errs::Wrapf(LastError(), "sending to window"));
  }
  return {};
}

}  // namespace fenro::w32
