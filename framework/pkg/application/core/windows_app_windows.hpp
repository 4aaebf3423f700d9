#pragma once

// The Windows half of the application: DPI awareness, the one window class of the process, the
// hidden main-thread window that receives the wake-ups of main-thread dispatch, broadcasts and hot
// keys, and the message loop.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/host/native_shell.hpp"
#include "framework/pkg/w32/apartment_windows.hpp"
#include "framework/pkg/w32/handles_windows.hpp"

namespace fenro::application {

inline constexpr std::string_view kHiddenWindowTitle = "__fenro_hidden_mainthread";

// The registered message that wakes the main thread for stored closures.
[[nodiscard]] UINT invokeCallbackMessage();
// The broadcast of a restarted taskbar.
[[nodiscard]] UINT taskbarCreatedMessage();

// Pumps messages until WM_QUIT and gives its exit code. A failing `get` ends the loop with its
// error instead of dispatching a message that was never filled in.
[[nodiscard]] Result<int> runMessageLoop(const std::function<Result<bool>(MSG&)>& get);

class windowsApp final : public platformApp, public nativeShell {
 public:
  // Makes the process DPI aware, registers the class and creates the hidden window on the calling
  // thread, which becomes the main thread.
  explicit windowsApp(App& app);
  ~windowsApp() override;
  windowsApp(const windowsApp&) = delete;
  windowsApp& operator=(const windowsApp&) = delete;

  std::map<std::string, nlohmann::json> GetFlags(const Options& options) override;
  void destroy() override;
  void dispatchOnMainThread(std::uint64_t id) override;
  std::string getAccentColor() override;
  unsigned getCurrentWindowID() override { return currentWindowID.load(); }
  void hide() override;
  bool isDarkMode() override;
  bool isOnMainThread() override;
  std::string name() override { return "windows"; }
  void on(events::ApplicationEventType) override {}
  Result<> run() override;
  void setIcon(const std::vector<std::uint8_t>&) override {}
  // Shows again the windows that hide hid and that still exist, then forgets them.
  void show() override;
  void showAboutDialog(const std::string& name, const std::string& description,
                       const std::vector<std::uint8_t>& icon) override;
  // The system's monitors, laid out in the screen manager.
  Result<> processAndCacheScreens() override;

  void registerWindow(HWND window, windowProcedure procedure) override;
  void unregisterWindow(HWND window) override;
  void registerSystemTray(HWND window, systemTray tray) override;
  void unregisterSystemTray(HWND window) override;
  void setCurrentWindowID(unsigned id) override { currentWindowID.store(id); }

  // What show would show again: the windows hide hid, less those destroyed since.
  [[nodiscard]] std::vector<HWND> hiddenWindows() const;

  [[nodiscard]] DWORD mainThreadID() const { return mainThreadID_.load(); }
  [[nodiscard]] HWND mainThreadWindowHWND() const { return hiddenWindow_.load(); }
  // The hidden window while it exists; global shortcuts are its hot keys.
  [[nodiscard]] Result<HWND> hotKeyWindow() const;

  // The class window procedure of every framework window.
  static LRESULT CALLBACK wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // Written by the windows' procedures on activation.
  std::atomic<unsigned> currentWindowID{0};

 private:
  void init();
  void initMainLoop();
  void invokeCallback();
  Result<int> runMainLoop();
  LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void handleSettingChange(LPARAM lParam);
  // A display or work-area change; a failure is reported and the old layout stays.
  void refreshScreens();
  void reshowSystrays();
  void forgetHiddenWindow(HWND window);
  void queueEvent(events::ApplicationEventType id,
                  std::shared_ptr<ApplicationEventContext> context = nullptr);

  App& parent_;
  // The main thread's COM, from the start until the loop has ended.
  w32::ComApartment apartment_;
  HINSTANCE instance_ = nullptr;
  WNDCLASSEXW windowClass_{};
  std::wstring className_;

  // Written and read on the main thread only, except hide, which reads under the lock.
  std::map<HWND, windowProcedure> windowMap_;
  mutable std::shared_mutex windowMapLock_;
  std::map<HWND, systemTray> systrayMap_;
  std::mutex systrayMapLock_;

  std::atomic<DWORD> mainThreadID_{0};
  w32::UniqueWindow hiddenWindowOwner_;  // on the main thread only
  std::atomic<HWND> hiddenWindow_{nullptr};
  // From the start of its destruction no post reaches it and it is not destroyed again.
  std::atomic<bool> hiddenDestroyed_{false};
  bool mainLoopInitialised_ = false;

  mutable std::mutex hiddenWindowsLock_;
  std::vector<HWND> hiddenWindows_;
  HWND focusedWindow_ = nullptr;

  bool isCurrentlyDarkMode_ = false;
  bool isSystemCurrentlyDarkMode_ = false;
  std::atomic<bool> restartingTaskbar_{false};
};

// The browser runtime's version for the configured folder (the installed runtime when empty).
[[nodiscard]] Result<std::string> webviewVersion(const Options& options);
// Logs the loader, the browser runtime's version and the operating system at Info level.
void logPlatformFacts(App& app);

}  // namespace fenro::application
