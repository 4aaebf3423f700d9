#pragma once

// COM set-up, the taskbar list, the message box, tray and taskbar geometry, and the single-instance
// copy-data sender.

// The other system headers need windows.h first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>
// clang-format on

#include <chrono>
#include <optional>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/w32/geometry.hpp"
#include "framework/pkg/w32/handles_windows.hpp"

namespace fenro::w32 {

// The HRESULTs that mean a broken system or a programming error end the process with a panic;
// every other result, success or failure, is returned.
[[nodiscard]] HRESULT CoInitializeEx(DWORD model);
[[nodiscard]] HRESULT CoCreateInstance(REFCLSID classId, DWORD context, REFIID interfaceId,
                                       void** result);
void CoUninitialize();

// The shell's taskbar list with the thread's COM initialisation it made; both end with the owner.
// Use and release it on the thread that made it.
class TaskbarList3 {
 public:
  TaskbarList3(const TaskbarList3&) = delete;
  TaskbarList3& operator=(const TaskbarList3&) = delete;
  TaskbarList3(TaskbarList3&& other) noexcept;
  TaskbarList3& operator=(TaskbarList3&& other) noexcept;
  ~TaskbarList3() { Release(); }

  // An icon of null removes the overlay.
  [[nodiscard]] Result<> SetOverlayIcon(HWND window, HICON icon, std::string_view description);
  // Releases the object and ends the COM initialisation; harmless when already released.
  void Release();
  [[nodiscard]] ITaskbarList3* get() const { return list_.get(); }

 private:
  friend Result<TaskbarList3> NewTaskbarList3();
  explicit TaskbarList3(ComPtr<ITaskbarList3> list) : list_(std::move(list)) {}

  ComPtr<ITaskbarList3> list_;
};

// Initialises COM apartment-threaded on the calling thread and creates a ready taskbar list. On
// failure nothing is left initialised that this call began.
[[nodiscard]] Result<TaskbarList3> NewTaskbarList3();

// A message box whose icon is the executable's icon resource `iconId`; the pressed button's id.
[[nodiscard]] Result<int> MessageBoxWithIcon(HWND owner, std::string_view text,
                                             std::string_view caption, WORD iconId, UINT style);

// The screen rectangle of a notification-area icon.
[[nodiscard]] Result<RECT> GetSystrayBounds(HWND owner, UINT iconId);

// The taskbar's edge (UEdge) and rectangle (Rc), or none.
[[nodiscard]] std::optional<APPBARDATA> GetTaskbarPosition();

// Sends `text` to `window` as the single-instance WM_COPYDATA message and waits until its window
// procedure has handled it. With a time-out the wait ends there (also when the receiving thread
// hangs) and the failure is returned; without one it waits as long as it takes.
[[nodiscard]] Result<> SendMessageToWindow(
    HWND window, std::string_view text,
    std::optional<std::chrono::milliseconds> timeout = std::nullopt);

}  // namespace fenro::w32
