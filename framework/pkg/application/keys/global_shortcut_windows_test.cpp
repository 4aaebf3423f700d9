/*
 * Runs the manager and its Windows part against real system hot keys, with the test thread acting
 * as main thread and owner of the window. The window procedure passes WM_HOTKEY to the manager in
 * gReceiver, and dispatch starts the callback on a task. Since messages reach the window on its
 * own thread, a test that waits for a callback has to pump messages with pumpUntil.
 */
#include "framework/pkg/application/keys/global_shortcut_windows.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::application {
namespace {

// The window procedure gets no pointer to the manager, so it finds it here; while this is null,
// messages take the default path.
GlobalShortcutManager* gReceiver = nullptr;

LRESULT CALLBACK hotKeyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HOTKEY && gReceiver != nullptr) {
    gReceiver->dispatch(static_cast<std::int64_t>(wParam));
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A window of this thread standing in for the application's hidden window; the test thread is
// its main thread.
w32::UniqueWindow hotKeyWindow() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = hotKeyProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"fenro-hotkey-test";
  // The result is ignored: a second call in the same process fails because the class exists, and
  // the window can still be created from it.
  RegisterClassExW(&wc);
  return w32::UniqueWindow(CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10,
                                           nullptr, nullptr, wc.hInstance, nullptr));
}

class windowsHost : public globalShortcutHost {
 public:
  explicit windowsHost(HWND window) : window_(window) {}
  // Runs in place, since the caller is already on the thread that owns the window, which Windows
  // requires for registering its hot keys.
  Result<> invokeSyncWithError(std::function<Result<>()> work) override { return work(); }
  void handleError(const Error& err) override { errors.push_back(err.Text()); }
  void runOnTask(std::function<void()> callback) override { conc::Spawn(std::move(callback)); }
  std::unique_ptr<globalShortcutImpl> newGlobalShortcutImpl() override {
    HWND window = window_;
    return std::make_unique<windowsGlobalShortcuts>([window]() -> Result<HWND> {
      if (window == nullptr) return std::unexpected(errShortcutsNeedRunningApp());
      return window;
    });
  }
  std::vector<std::string> errors;

 private:
  HWND window_;
};

bool pumpUntil(const std::atomic<int>& value, int wanted,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return internal::testsupport::eventually(
      [&] {
        // Drains the queue before reading the value, as the awaited callback may depend on a
        // message still waiting.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        return value.load() >= wanted;
      },
      limit);
}

TEST(GlobalShortcutWindows, HotKeyReachesCallbackOnATask) {
  const w32::UniqueWindow window = hotKeyWindow();
  ASSERT_TRUE(window);
  windowsHost host(window.get());
  GlobalShortcutManager manager(host);
  gReceiver = &manager;
  std::atomic<int> fired{0};
  std::atomic<DWORD> callbackThread{0};
  ASSERT_TRUE(manager.Register("ctrl+alt+shift+f9", [&] {
    // Stored before the counter goes up, so once fired is 1 the thread id is there to read.
    callbackThread = GetCurrentThreadId();
    ++fired;
  }));
  ASSERT_TRUE(manager.Register("ctrl+alt+shift+f10", [] {}));
  manager.flushPending();
  EXPECT_TRUE(host.errors.empty()) << host.errors.front();

  // The combination now belongs to this window: registering it again is refused by the system.
  Result<> again = w32::RegisterHotKey(window.get(), 99, MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F9);
  EXPECT_FALSE(again);

  // Posted instead of pressing keys; wParam 0 is the id of the first registration, F9.
  ASSERT_TRUE(PostMessageW(window.get(), WM_HOTKEY, 0, 0));
  ASSERT_TRUE(pumpUntil(fired, 1));
  EXPECT_NE(callbackThread.load(), GetCurrentThreadId());

  // An id that is no longer registered is ignored.
  ASSERT_TRUE(manager.Unregister("ctrl+alt+shift+f9"));
  ASSERT_TRUE(PostMessageW(window.get(), WM_HOTKEY, 0, 0));
  std::atomic<int> never{0};
  // The counter does not move, so this pumps until the 300 ms limit and its result is of no
  // interest.
  pumpUntil(never, 1, std::chrono::milliseconds(300));  // let the message through
  EXPECT_EQ(fired.load(), 1);
  // Its combination is free again.
  ASSERT_TRUE(w32::RegisterHotKey(window.get(), 99, MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F9));
  ASSERT_TRUE(w32::UnregisterHotKey(window.get(), 99));

  ASSERT_TRUE(manager.UnregisterAll());
  // Taking F10 shows that UnregisterAll released it in the system and not just in the maps.
  EXPECT_TRUE(w32::RegisterHotKey(window.get(), 98, MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F10));
  EXPECT_TRUE(w32::UnregisterHotKey(window.get(), 98));
  // The pointer outlives this test's manager, so it must not keep its address.
  gReceiver = nullptr;
}

TEST(GlobalShortcutWindows, FailuresOfThePlatformPart) {
  const w32::UniqueWindow window = hotKeyWindow();
  ASSERT_TRUE(window);
  windowsGlobalShortcuts shortcuts([&]() -> Result<HWND> { return window.get(); });
  Result<accelerator> f30 = parseAccelerator("ctrl+f30");
  ASSERT_TRUE(f30);
  Result<> r = shortcuts.registerShortcut(1, *f30);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "key \"f30\" is not supported as a global shortcut on Windows");

  Result<accelerator> f11 = parseAccelerator("ctrl+alt+shift+f11");
  ASSERT_TRUE(f11);
  ASSERT_TRUE(shortcuts.registerShortcut(2, *f11));
  // Same combination under another id: the system refuses it, and id 3 is not recorded.
  r = shortcuts.registerShortcut(3, *f11);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(),
            "the shortcut is already registered (possibly by another application)");
  EXPECT_TRUE(shortcuts.unregister(3));  // never registered: nothing to do
  EXPECT_TRUE(shortcuts.unregisterAll());
  EXPECT_TRUE(shortcuts.unregister(2));

  windowsGlobalShortcuts noWindow(
      []() -> Result<HWND> { return std::unexpected(errShortcutsNeedRunningApp()); });
  // F11 is a supported key, so the call gets past the key check and fails at the window.
  r = noWindow.registerShortcut(1, *f11);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "global shortcuts require the application to be running");
}

}  // namespace
}  // namespace fenro::application
