#pragma once

// The Windows side of the single-instance lock: a named mutex and a message-only window that
// receives the hand-off of a later launch as WM_COPYDATA.

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/pkg/application/single_instance/single_instance.hpp"
#include "framework/pkg/w32/handles_windows.hpp"

namespace fenro::application {

class windowsLock : public platformLock {
 public:
  // `warning` reports a hand-off refused for its size, or dropped because the previous one is
  // still queued.
  explicit windowsLock(handOffWarning warning);
  ~windowsLock() override;
  windowsLock(const windowsLock&) = delete;
  windowsLock& operator=(const windowsLock&) = delete;

  Result<> acquire(const std::string& uniqueID, handOffQueue received) override;
  Result<> notify(const std::string& text) override;
  void release() override;

  [[nodiscard]] HWND window() const { return hwnd_.get(); }

 private:
  static LRESULT CALLBACK wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // One WM_COPYDATA hand-off of `size` bytes at `data`, on the window's thread.
  void receive(const void* data, std::size_t size);

  handOffWarning warning_;
  std::optional<handOffQueue> received_;
  w32::UniqueKernelHandle handle_;
  w32::UniqueWindow hwnd_;  // destroyed by release, on the thread that made it
  std::string uniqueID_;
  std::string className_;
  std::string windowName_;
};

// The message-only receiving window.
[[nodiscard]] Result<w32::UniqueWindow> createEventTargetWindow(const std::string& className,
                                                                const std::string& windowName,
                                                                WNDPROC procedure);

// How long a second process waits for a hung first one to take its hand-off.
inline constexpr std::chrono::milliseconds kNotifyTimeout{5000};

// The process's command line split into arguments, the program first.
[[nodiscard]] std::vector<std::string> processArguments();

}  // namespace fenro::application
