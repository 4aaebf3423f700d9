#include "framework/pkg/application/core/windows_app_windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "framework/pkg/application/core/windows_platform_windows.hpp"
#include "framework/pkg/application/page_bridge/page_bridge.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "framework/pkg/logging/logging.hpp"
#include "framework/pkg/w32/screens_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::application {
namespace {

using testing::eventually;

using namespace std::chrono_literals;

// What happened, in order, across threads.
using journal = testing::seenList<std::string>;

class journalService : public StoppableService {
 public:
  explicit journalService(journal& j) : journal_(j) {}
  Result<> ServiceShutdown() override {
    journal_.add("service shut down");
    return {};
  }

 private:
  journal& journal_;
};

// An application on the Windows platform whose Run (and so whose main thread) is a thread of its
// own. The platform is put back afterwards, for the tests that share the process.
class windowsRun {
 public:
  explicit windowsRun(Options options) : saved_(installPlatform(windowsPlatform())) {
    options.DisableDefaultSignalHandler = true;
    // Unique per application: each test process makes several.
    static std::atomic<int> made{0};
    options.Windows.WndClass = fmt::format("FenroTestClass{}", made++);
    app = newApplication(std::move(options), frameworkQueues{});
  }
  ~windowsRun() {
    if (main_.joinable()) {
      app->Quit();
      main_.join();
    }
    app->queues().closeAll();
    (void)installPlatform(saved_);
  }

  // Starts Run and waits until its loop runs closures.
  void start() {
    main_ = std::thread([this] { result_.Set(app->Run()); });
    while (app->impl() == nullptr && result_.TryGet() == nullptr) std::this_thread::yield();
    platform = dynamic_cast<windowsApp*>(app->impl());
    ASSERT_NE(platform, nullptr);
    ASSERT_TRUE(InvokeSync(*app, [] {}));
  }
  Result<> wait() {
    if (main_.joinable()) main_.join();
    return result_.Wait();
  }
  // Runs `fn` on the main thread and gives its result.
  template <class F>
  auto onMain(F&& fn) {
    auto r = InvokeSyncWithResult(*app, std::forward<F>(fn));
    EXPECT_TRUE(r);
    return *r;
  }

  App* app = nullptr;
  windowsApp* platform = nullptr;

 private:
  std::shared_ptr<application::platform> saved_;
  std::thread main_;
  conc::Cell<Result<>> result_;
};

TEST(WindowsApp, ClosuresFromManyThreadsRunOnceInTheirOrderOnTheMainThread) {
  std::vector<std::string> errors;
  Options options;
  options.ErrorHandler = [&](const Error& err) { errors.push_back(err.Text()); };
  windowsRun run(std::move(options));
  ASSERT_NO_FATAL_FAILURE(run.start());
  // The test program is DPI aware by its manifest; the set-up reported nothing.
  EXPECT_TRUE(errors.empty()) << errors.front();
  HWND hidden = run.platform->mainThreadWindowHWND();
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(w32::GetWindowThreadProcessId(hidden).first, run.platform->mainThreadID());
  EXPECT_FALSE(run.platform->isOnMainThread());
  EXPECT_FALSE(w32::IsWindowVisible(hidden));

  constexpr int kThreads = 8;
  constexpr int kEach = 150;
  // Written only on the main thread.
  std::vector<std::pair<int, int>> ran;
  std::atomic<int> offMain{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto record = [&, t, i] {
          if (!run.platform->isOnMainThread() ||
              GetCurrentThreadId() != run.platform->mainThreadID()) {
            ++offMain;
          }
          ran.emplace_back(t, i);
        };
        // Waiting and non-waiting forms mixed: the order of one thread holds across both.
        if (i % 3 == 0) {
          InvokeAsync(*run.app, record);
        } else {
          EXPECT_TRUE(InvokeSync(*run.app, record));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The last asynchronous ones have run once this one has.
  ASSERT_TRUE(InvokeSync(*run.app, [] {}));
  EXPECT_EQ(offMain.load(), 0);
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  for (auto [t, i] : ran) {
    EXPECT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
  }
  EXPECT_EQ(run.app->pendingCallbacks(), 0u);

  // On the main thread a nested dispatch runs at once.
  std::vector<int> nested = run.onMain([&] {
    std::vector<int> order;
    order.push_back(1);
    EXPECT_TRUE(InvokeSync(*run.app, [&] { order.push_back(2); }));
    InvokeAsync(*run.app, [&] { order.push_back(3); });
    order.push_back(4);
    return order;
  });
  EXPECT_EQ(nested, (std::vector<int>{1, 2, 3, 4}));
  // A wake-up that finds the store empty does nothing.
  ASSERT_TRUE(w32::PostMessage(hidden, invokeCallbackMessage(), 0, 0));
  ASSERT_TRUE(InvokeSync(*run.app, [] {}));
}

TEST(WindowsApp, CloseOrEndOfSessionOfTheHiddenWindowQuitsInOrder) {
  for (UINT message : {UINT{WM_CLOSE}, UINT{WM_ENDSESSION}}) {
    SCOPED_TRACE(message);
    journal j;
    std::atomic<bool> allow{false};
    Options options;
    options.ShouldQuit = [&] {
      j.add(allow ? "should quit: yes" : "should quit: no");
      return allow.load();
    };
    options.PostShutdown = [&] { j.add("post shutdown"); };
    options.Services.push_back(NewService(std::make_shared<journalService>(j)));
    windowsRun run(std::move(options));
    run.app->OnShutdown([&] { j.add("shutdown task"); });
    ASSERT_NO_FATAL_FAILURE(run.start());
    HWND hidden = run.platform->mainThreadWindowHWND();

    // An end of session that was called off asks nothing.
    if (message == WM_ENDSESSION) {
      ASSERT_TRUE(w32::PostMessage(hidden, message, FALSE, 0));
      ASSERT_TRUE(InvokeSync(*run.app, [] {}));
      EXPECT_TRUE(j.get().empty());
    }
    // A vetoed quit leaves the hidden window and the loop alive.
    ASSERT_TRUE(w32::PostMessage(hidden, message, message == WM_ENDSESSION ? TRUE : 0, 0));
    ASSERT_TRUE(eventually([&] { return !j.get().empty(); }));
    ASSERT_TRUE(InvokeSync(*run.app, [] {}));
    EXPECT_TRUE(IsWindow(hidden));
    EXPECT_EQ(j.get(), (std::vector<std::string>{"should quit: no"}));

    allow = true;
    ASSERT_TRUE(w32::PostMessage(hidden, message, message == WM_ENDSESSION ? TRUE : 0, 0));
    Result<> ran = run.wait();
    EXPECT_TRUE(ran) << ran.error().Text();
    // The quit sequence ran once; the hidden window's destruction asked once more.
    EXPECT_EQ(j.get(),
              (std::vector<std::string>{"should quit: no", "should quit: yes", "shutdown task",
                                        "service shut down", "post shutdown", "should quit: yes"}));
    EXPECT_FALSE(IsWindow(hidden));
    // Nothing runs on the main thread any more: a waiter is told instead of hanging.
    Result<> late = InvokeSync(*run.app, [] {});
    ASSERT_FALSE(late);
    EXPECT_TRUE(errs::Is(late.error(), ErrMainThreadUnavailable()));
  }
}

TEST(WindowsApp, TheLastWindowClosingEndsTheLoopWithoutTheQuitSequence) {
  journal j;
  Options options;
  options.PostShutdown = [&] { j.add("post shutdown"); };
  options.Services.push_back(NewService(std::make_shared<journalService>(j)));
  windowsRun run(std::move(options));
  ASSERT_NO_FATAL_FAILURE(run.start());
  const std::string className = run.app->options().Windows.WndClass;
  HWND window = run.onMain([&] {
    Result<w32::UniqueWindow> made = w32::CreateWindowEx(
        0, className, "one", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(made);
    HWND handle = made ? made->release() : nullptr;
    run.platform->registerWindow(handle, [](HWND w, UINT m, WPARAM wp, LPARAM lp) {
      return w32::DefWindowProc(w, m, wp, lp);
    });
    return handle;
  });
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(InvokeSync(*run.app, [&] { run.platform->unregisterWindow(window); }));
  EXPECT_TRUE(run.wait());
  EXPECT_EQ(j.get(), (std::vector<std::string>{"service shut down"}));
}

TEST(WindowsApp, TaskbarRestartReaddsTraysOnceAndReachesTheirProcedures) {
  std::vector<std::string> warnings;
  std::mutex warningsLock;
  Options options;
  options.WarningHandler = [&](const std::string& text) {
    std::lock_guard guard(warningsLock);
    warnings.push_back(text);
  };
  windowsRun run(std::move(options));
  ASSERT_NO_FATAL_FAILURE(run.start());
  const std::string className = run.app->options().Windows.WndClass;
  std::atomic<int> reshown{0};
  std::atomic<int> seen{0};
  auto makeTray = [&](bool fails) {
    return run.onMain([&, fails] {
      Result<w32::UniqueWindow> made = w32::CreateWindowEx(0, className, "tray", 0, 0, 0, 0, 0,
                                                           nullptr, nullptr, nullptr, nullptr);
      EXPECT_TRUE(made);
      HWND handle = made ? made->release() : nullptr;
      windowsApp::systemTray tray;
      tray.procedure = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m == taskbarCreatedMessage()) ++seen;
        return w32::DefWindowProc(w, m, wp, lp);
      };
      tray.reshow = [&, fails]() -> Result<> {
        ++reshown;
        if (fails) return std::unexpected(Error("no taskbar"));
        return {};
      };
      run.platform->registerSystemTray(handle, std::move(tray));
      return handle;
    });
  };
  HWND first = makeTray(false);
  makeTray(true);
  // One broadcast reaches several windows one after another: one re-add serves them all.
  ASSERT_TRUE(w32::PostMessage(first, taskbarCreatedMessage(), 0, 0));
  ASSERT_TRUE(w32::PostMessage(first, taskbarCreatedMessage(), 0, 0));
  ASSERT_TRUE(InvokeSync(*run.app, [] {}));
  EXPECT_EQ(reshown.load(), 2);
  EXPECT_EQ(seen.load(), 2);
  {
    std::lock_guard guard(warningsLock);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"failed to re-add system tray icon: no taskbar"}));
  }
  // A later restart of the taskbar re-adds them again.
  ASSERT_TRUE(eventually([&] {
    (void)w32::PostMessage(first, taskbarCreatedMessage(), 0, 0);
    (void)InvokeSync(*run.app, [] {});
    return reshown.load() >= 4;
  }));
}

// Sets the user's application theme for the test's span and puts back what was there.
class appsTheme {
 public:
  appsTheme() {
    DWORD value = 0;
    DWORD bytes = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr,
                     &value, &bytes) == ERROR_SUCCESS) {
      saved_ = value;
    }
  }
  ~appsTheme() {
    if (saved_) {
      set(*saved_ == 0);
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme");
    }
  }
  void set(bool dark) {
    const DWORD light = dark ? 0 : 1;
    RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", REG_DWORD, &light,
                    sizeof(light));
  }

 private:
  static constexpr const wchar_t* kKey =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  std::optional<DWORD> saved_;
};

TEST(WindowsApp, ThemeAndPowerBroadcastsBecomeApplicationEvents) {
  appsTheme theme;
  theme.set(false);
  windowsRun run(Options{});
  std::mutex mu;
  std::vector<std::pair<events::ApplicationEventType, bool>> seen;
  auto listen = [&](events::ApplicationEventType id) {
    run.app->Event.OnApplicationEvent(id, [&, id](const std::shared_ptr<ApplicationEvent>& e) {
      std::lock_guard guard(mu);
      seen.emplace_back(id, e->Context().IsDarkMode());
    });
  };
  listen(events::Windows::SystemThemeChanged);
  listen(events::Common::ThemeChanged);
  listen(events::Windows::APMSuspend);
  listen(events::Common::SystemWillSleep);
  listen(events::Common::ApplicationStarted);
  ASSERT_NO_FATAL_FAILURE(run.start());
  HWND hidden = run.platform->mainThreadWindowHWND();
  auto count = [&](events::ApplicationEventType id) {
    std::lock_guard guard(mu);
    return std::count_if(seen.begin(), seen.end(), [id](const auto& s) { return s.first == id; });
  };
  ASSERT_TRUE(eventually([&] { return count(events::Common::ApplicationStarted) == 1; }));

  const wchar_t* area = L"ImmersiveColorSet";
  // Most settings changes carry no area text; none is read, and nothing goes further.
  EXPECT_EQ(SendMessageW(hidden, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0), 0);
  // Unchanged settings raise nothing.
  EXPECT_EQ(SendMessageW(hidden, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area)), 0);
  theme.set(true);
  EXPECT_EQ(SendMessageW(hidden, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Policy")), 0);
  EXPECT_EQ(SendMessageW(hidden, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area)), 0);
  ASSERT_TRUE(eventually([&] { return count(events::Common::ThemeChanged) == 1; }));
  EXPECT_EQ(count(events::Windows::SystemThemeChanged), 1);
  {
    std::lock_guard guard(mu);
    for (auto [id, dark] : seen) {
      if (id == events::Common::ThemeChanged) {
        EXPECT_TRUE(dark);
      }
    }
  }

  EXPECT_EQ(SendMessageW(hidden, WM_POWERBROADCAST, PBT_APMSUSPEND, 0), 0);
  EXPECT_EQ(SendMessageW(hidden, WM_POWERBROADCAST, 9, 0), 0);
  ASSERT_TRUE(eventually([&] { return count(events::Common::SystemWillSleep) == 1; }));
  EXPECT_EQ(count(events::Windows::APMSuspend), 1);
  // Room for a wrong second theme event to show itself.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(count(events::Common::ThemeChanged), 1);
}

TEST(WindowsApp, ScreensAreLaidOutAtStartAndAgainOnDisplayAndWorkAreaChanges) {
  std::mutex mu;
  std::vector<std::string> errors;
  Options options;
  options.ErrorHandler = [&](const Error& err) {
    std::lock_guard guard(mu);
    errors.push_back(err.Text());
  };
  windowsRun run(std::move(options));
  ASSERT_NO_FATAL_FAILURE(run.start());
  ScreenManager& screens = run.app->Screen;

  auto monitors = w32::GetAllScreens();
  ASSERT_TRUE(monitors) << monitors.error().Text();
  const std::shared_ptr<application::Screen> first = screens.GetPrimary();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(screens.GetAll().size(), monitors->size());
  auto system = std::ranges::find_if(*monitors, [](const w32::Screen& m) { return m.IsPrimary; });
  ASSERT_NE(system, monitors->end());
  EXPECT_EQ(first->ID, std::to_string(reinterpret_cast<std::uintptr_t>(system->HMonitor)));
  EXPECT_EQ(first->Name, w32::WideToUtf8(std::wstring_view(system->SzDevice.data())));
  EXPECT_EQ(first->ScaleFactor, system->ScaleFactor);
  const w32::RECT& m = system->RcMonitor;
  EXPECT_EQ(first->PhysicalBounds, (Rect{m.Left, m.Top, m.Right - m.Left, m.Bottom - m.Top}));
  const w32::RECT& w = system->RcWork;
  EXPECT_EQ(first->PhysicalWorkArea, (Rect{w.Left, w.Top, w.Right - w.Left, w.Bottom - w.Top}));
  EXPECT_EQ(first->Rotation, 0.0F);

  HWND hidden = run.platform->mainThreadWindowHWND();
  ASSERT_TRUE(w32::PostMessage(hidden, WM_DISPLAYCHANGE, 32, 0));
  ASSERT_TRUE(eventually([&] { return screens.GetPrimary() != first; }));
  const std::shared_ptr<application::Screen> second = screens.GetPrimary();
  EXPECT_EQ(second->ID, first->ID);
  EXPECT_EQ(second->Bounds, first->Bounds);

  // Other settings changes leave the layout; a work-area change renews it.
  EXPECT_EQ(SendMessageW(hidden, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0), 0);
  EXPECT_EQ(screens.GetPrimary(), second);
  EXPECT_EQ(SendMessageW(hidden, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0), 0);
  EXPECT_NE(screens.GetPrimary(), second);

  // The product's refresh does the same through the main thread.
  const std::shared_ptr<application::Screen> third = screens.GetPrimary();
  ASSERT_TRUE(run.app->RefreshKoravelScreens());
  EXPECT_NE(screens.GetPrimary(), third);
  std::lock_guard guard(mu);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST(WindowsApp, HotKeysAreTheHiddenWindowsAndFireOnATask) {
  windowsRun run(Options{});
  std::atomic<int> early{0};
  std::atomic<int> late{0};
  std::atomic<DWORD> lateThread{0};
  // Queued before Run, registered by it.
  ASSERT_TRUE(run.app->GlobalShortcut->Register("ctrl+alt+shift+f7", [&] { ++early; }));
  ASSERT_NO_FATAL_FAILURE(run.start());
  ASSERT_TRUE(run.app->GlobalShortcut->Register("ctrl+alt+shift+f8", [&] {
    lateThread = GetCurrentThreadId();
    ++late;
  }));
  HWND hidden = run.platform->mainThreadWindowHWND();
  // Both combinations are taken now.
  EXPECT_FALSE(RegisterHotKey(nullptr, 50, MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F7));
  EXPECT_FALSE(RegisterHotKey(nullptr, 51, MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F8));

  ASSERT_TRUE(w32::PostMessage(hidden, WM_HOTKEY, 1, 0));
  ASSERT_TRUE(eventually([&] { return late.load() == 1; }));
  EXPECT_NE(lateThread.load(), run.platform->mainThreadID());
  ASSERT_TRUE(w32::PostMessage(hidden, WM_HOTKEY, 0, 0));
  ASSERT_TRUE(eventually([&] { return early.load() == 1; }));
  // An id nobody holds is ignored.
  ASSERT_TRUE(w32::PostMessage(hidden, WM_HOTKEY, 9, 0));
  ASSERT_TRUE(InvokeSync(*run.app, [] {}));

  run.app->Quit();
  ASSERT_TRUE(run.wait());
  // The quit sequence gave the combinations back.
  EXPECT_TRUE(RegisterHotKey(nullptr, 52, MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F8));
  UnregisterHotKey(nullptr, 52);
  EXPECT_EQ(early.load(), 1);
  EXPECT_EQ(late.load(), 1);
}

TEST(WindowsApp, TheMainThreadIsSingleThreadedCOMFromStartToTheEndOfTheLoop) {
  windowsRun run(Options{});
  // Whether entering each model succeeds (S_OK), counts once more (S_FALSE) or is refused.
  auto probe = [] {
    std::pair<HRESULT, HRESULT> entered{CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), 0};
    if (SUCCEEDED(entered.first)) CoUninitialize();
    entered.second = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(entered.second)) CoUninitialize();
    return entered;
  };
  conc::Cell<std::pair<HRESULT, HRESULT>> afterRun;
  std::thread main([&] {
    EXPECT_TRUE(run.app->Run());
    afterRun.Set(probe());
  });
  while (run.app->impl() == nullptr) std::this_thread::yield();
  ASSERT_TRUE(InvokeSync(*run.app, [] {}));
  const auto during = InvokeSyncWithResult(*run.app, probe);
  run.app->Quit();
  main.join();
  ASSERT_TRUE(during);
  EXPECT_EQ(during->first, S_FALSE);
  EXPECT_EQ(during->second, RPC_E_CHANGED_MODE);
  // The loop's end left the thread as it found it.
  EXPECT_EQ(afterRun.Wait(), (std::pair<HRESULT, HRESULT>{S_OK, S_OK}));
}

TEST(WindowsApp, ShowBringsBackOnlyWhatHideHidAndStillExists) {
  Options options;
  options.Windows.DisableQuitOnLastWindowClosed = true;
  windowsRun run(std::move(options));
  ASSERT_NO_FATAL_FAILURE(run.start());
  const std::string className = run.app->options().Windows.WndClass;
  auto make = [&] {
    return run.onMain([&] {
      Result<w32::UniqueWindow> made =
          w32::CreateWindowEx(0, className, "shown", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 80, 60,
                              nullptr, nullptr, nullptr, nullptr);
      EXPECT_TRUE(made);
      HWND handle = made ? made->release() : nullptr;
      run.platform->registerWindow(handle, [](HWND w, UINT m, WPARAM wp, LPARAM lp) {
        return w32::DefWindowProc(w, m, wp, lp);
      });
      return handle;
    });
  };
  HWND gone = make();
  HWND kept = make();
  ASSERT_TRUE(gone != nullptr && kept != nullptr);
  auto visible = [&](HWND window) {
    return run.onMain([&] { return w32::IsWindowVisible(window); });
  };

  ASSERT_TRUE(InvokeSync(*run.app, [&] { run.platform->hide(); }));
  EXPECT_FALSE(visible(gone));
  EXPECT_FALSE(visible(kept));
  std::vector<HWND> hidden = run.platform->hiddenWindows();
  std::ranges::sort(hidden);
  std::vector<HWND> both{gone, kept};
  std::ranges::sort(both);
  EXPECT_EQ(hidden, both);

  // Destroyed while hidden: its handle is dropped, so a later show cannot reach whatever window
  // comes to bear it.
  ASSERT_TRUE(InvokeSync(*run.app, [&] {
    run.platform->unregisterWindow(gone);
    EXPECT_TRUE(DestroyWindow(gone));
  }));
  EXPECT_EQ(run.platform->hiddenWindows(), std::vector<HWND>{kept});

  ASSERT_TRUE(InvokeSync(*run.app, [&] { run.platform->show(); }));
  EXPECT_TRUE(visible(kept));
  EXPECT_TRUE(run.platform->hiddenWindows().empty());

  // Hidden later on its own, the window is not the application's to show.
  ASSERT_TRUE(InvokeSync(*run.app, [&] { w32::ShowWindow(kept, SW_HIDE); }));
  ASSERT_TRUE(InvokeSync(*run.app, [&] { run.platform->show(); }));
  EXPECT_FALSE(visible(kept));
  ASSERT_TRUE(InvokeSync(*run.app, [&] {
    run.platform->unregisterWindow(kept);
    DestroyWindow(kept);
  }));
}

LRESULT CALLBACK countingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) {
    ++*reinterpret_cast<int*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(WindowsAppLoop, AFailingGetMessageEndsTheLoopWithItsError) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = countingProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"fenro-loop-test";
  RegisterClassExW(&wc);
  Result<w32::UniqueWindow> window = w32::CreateWindowEx(0, "fenro-loop-test", "", 0, 0, 0, 0, 0,
                                                         nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(window);
  int dispatched = 0;
  SetWindowLongPtrW(window->get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&dispatched));

  // A message that is dispatched, then the quit with its exit code.
  ASSERT_TRUE(w32::PostMessage(window->get(), WM_USER, 0, 0));
  PostQuitMessage(7);
  Result<int> ended =
      runMessageLoop([](MSG& message) { return w32::GetMessage(message, nullptr, 0, 0); });
  ASSERT_TRUE(ended) << ended.error().Text();
  EXPECT_EQ(*ended, 7);
  EXPECT_EQ(dispatched, 1);

  // A filter window that does not exist makes the system's GetMessageW answer -1: the loop ends
  // with the error, dispatching nothing more.
  HWND gone = nullptr;
  {
    Result<w32::UniqueWindow> doomed = w32::CreateWindowEx(0, "fenro-loop-test", "", 0, 0, 0, 0, 0,
                                                           nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(doomed);
    gone = doomed->get();
  }
  ASSERT_TRUE(w32::PostMessage(window->get(), WM_USER, 0, 0));
  int calls = 0;
  ended = runMessageLoop([&](MSG& message) {
    if (++calls > 3) return Result<bool>(false);  // never reached when the failure ends the loop
    return w32::GetMessage(message, gone, 0, 0);
  });
  ASSERT_FALSE(ended);
  EXPECT_EQ(calls, 1);
  const w32::SystemError* code = w32::AsSystemError(ended.error());
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->Code(), static_cast<std::uint32_t>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_TRUE(ended.error().Text().starts_with("GetMessageW failed")) << ended.error().Text();
  EXPECT_EQ(dispatched, 1);
  MSG left;
  while (PeekMessageW(&left, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&left);
}

}  // namespace
}  // namespace fenro::application

namespace fenro::application {
namespace {

TEST(WindowsPlatformFacts, AreLoggedAtStartAndOfferedToPages) {
  installWindowsPlatform();
  auto sink = std::make_shared<logging::MemorySink>();
  Options options;
  options.Logger = logging::Logger(std::make_shared<logging::JSONHandler>(sink));
  // No runtime in this folder: no version, and no error either.
  options.Windows.WebviewBrowserPath = "C:\\no-browser-runtime-here";
  App* app = newApplication(options, frameworkQueues{});

  std::optional<nlohmann::json> line;
  ASSERT_TRUE(eventually([&] {
    for (const std::string& text : sink->Lines()) {
      auto parsed = nlohmann::json::parse(text, nullptr, false);
      if (parsed.is_object() && parsed.value("msg", "") == "Platform Info:") line = parsed;
    }
    return line.has_value();
  }));
  EXPECT_TRUE((*line)["UsingBuiltInLoader"].is_boolean());
  EXPECT_EQ((*line)["WebView2"], "");
  EXPECT_FALSE((*line)["Name"].get<std::string>().empty());
  // The system's facts that could not be read are left out; none is given as an empty text, and
  // the version's parts are joined without a stray blank.
  for (const char* key : {"ID", "Name", "Version", "Branding"}) {
    if (!line->contains(key)) continue;
    const std::string value = (*line)[key].get<std::string>();
    EXPECT_FALSE(value.empty()) << key;
    EXPECT_NE(value.front(), ' ') << key << ": " << value;
    EXPECT_NE(value.back(), ' ') << key << ": " << value;
  }

  EnvironmentInfo info = app->Env.Info();
  EXPECT_EQ(info.OS, "windows");
  EXPECT_EQ(info.OSInfo.Name, (*line)["Name"].get<std::string>());
  EXPECT_EQ(info.PlatformInfo.at("WebView2"), "");
  EXPECT_EQ(info.PlatformInfo.at("UsingBuiltInLoader"), (*line)["UsingBuiltInLoader"]);
}

}  // namespace
}  // namespace fenro::application

namespace fenro::application {
namespace {

// FENRO_UPDATER_HELPER=1 reaches the Windows platform's check, which does the helper's work and
// ends the process with its status (2 here: no target to swap); any other value is a normal start.
TEST(WindowsPlatformHelperMode, IsCheckedByThePlatformAndRunsTheHelperWhenAskedFor) {
  std::shared_ptr<platform> windows = windowsPlatform();
  for (const char* variable : {"", "0", "1 "}) {
    SCOPED_TRACE(std::string("FENRO_UPDATER_HELPER=") + variable);
    ASSERT_EQ(_putenv_s("FENRO_UPDATER_HELPER", variable), 0);
    Result<> checked = windows->handleHelperMode();
    EXPECT_TRUE(checked) << checked.error().Text();
  }
  ASSERT_EQ(_putenv_s("FENRO_UPDATER_HELPER", ""), 0);
  EXPECT_EXIT(
      {
        _putenv_s("FENRO_UPDATER_HELPER_TARGET", "");
        _putenv_s("FENRO_UPDATER_HELPER", "1");
        (void)windows->handleHelperMode();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(2), "");
}

// The default transport is there on Windows, and its handler is the runtime path's.
TEST(WindowsPlatformTransport, IsTheHTTPTransportAndAnswersTheRuntimePath) {
  Result<std::shared_ptr<Transport>> made = windowsPlatform()->newHTTPTransport(logging::Logger());
  ASSERT_TRUE(made) << made.error().Text();
  auto* http = dynamic_cast<TransportHTTPHandler*>(made->get());
  ASSERT_NE(http, nullptr);
  const internal::httpmodel::Request r{.Method = "POST", .URL = "/fenro/runtime", .Body = "{}"};
  internal::httpmodel::ResponseRecorder w;
  http->Handler()(nullptr)(w, r);
  EXPECT_EQ(w.Code(), 422);
  EXPECT_EQ(w.Body(), "Invalid runtime call: missing object value");
}

}  // namespace
}  // namespace fenro::application
