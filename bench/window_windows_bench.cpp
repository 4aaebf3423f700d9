// Under Wine (or Windows): the cost of a webview window's life with the stand-in webview runtime,
// creating, showing and destroying it, beside a plain Win32 window's; and the process's CPU time
// over two seconds of idling, settled, as a bare Win32 program, with one shown plain window, as
// the application without a window and with one shown webview window. Idle must not poll: each
// idle figure stays near its bare one.
//
//   window_windows_bench [WINDOWS]   windows of each kind made, shown and destroyed (default 20)
//
// The bare figures come first, from a plain UI thread of this process before the application
// exists; one window of each kind is made and dropped before its kind is measured, so that neither
// pays for the display driver's or the runtime's first load.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/core/windows_platform_windows.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "harness/webview2/testing.hpp"

namespace {

using namespace fenro;
using clockType = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace standin = ::harness::webview2;

constexpr auto kIdleSpan = 2s;
// Settled: a half-second slice in which the process spent at most one clock tick (Wine counts
// process time in 10 ms ticks).
constexpr auto kSettleSlice = 500ms;
constexpr auto kSettledAtMost = 10ms;
constexpr auto kSettleBound = 15s;

// User and kernel time of the process so far.
std::chrono::microseconds processCPU() {
  FILETIME created{}, exited{}, kernel{}, user{};
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto ticks = [](const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return std::chrono::microseconds((ticks(kernel) + ticks(user)) / 10);
}

// Waits until the process has settled, then measures its CPU time over the idle span; nothing
// when it never settles, which is a finding in itself.
std::optional<double> settledIdleMilliseconds(const char* what) {
  const auto deadline = clockType::now() + kSettleBound;
  for (;;) {
    const auto before = processCPU();
    std::this_thread::sleep_for(kSettleSlice);
    if (processCPU() - before <= kSettledAtMost) break;
    if (clockType::now() > deadline) {
      std::fprintf(stderr, "%s: the process did not settle within %lld s\n", what,
                   static_cast<long long>(kSettleBound.count()));
      return std::nullopt;
    }
  }
  const auto before = processCPU();
  std::this_thread::sleep_for(kIdleSpan);
  return std::chrono::duration<double, std::milli>(processCPU() - before).count();
}

double millisecondsEach(clockType::duration d, int count) {
  return std::chrono::duration<double, std::milli>(d).count() / count;
}

// A plain Win32 UI thread, as a bare program has one: its own window class and message loop.
// Work is handed to it as closures and waited for.
class plainWindows {
 public:
  plainWindows() : thread_([this] { serve(); }) { ready_.Wait(); }
  ~plainWindows() {
    PostThreadMessageW(threadID_, WM_QUIT, 0, 0);
    thread_.join();
  }
  plainWindows(const plainWindows&) = delete;
  plainWindows& operator=(const plainWindows&) = delete;

  // Creates, shows and destroys `count` windows; the time of each.
  double lifeMilliseconds(int count) {
    double each = 0;
    onThread([&] {
      const auto start = clockType::now();
      for (int i = 0; i < count; ++i) DestroyWindow(showWindow());
      each = millisecondsEach(clockType::now() - start, count);
    });
    return each;
  }
  void showOne() {
    onThread([this] { shown_ = showWindow(); });
  }
  void destroyShown() {
    onThread([this] { DestroyWindow(shown_); });
  }

 private:
  static constexpr UINT kRun = WM_APP + 1;

  HWND showWindow() const {
    HWND window = CreateWindowExW(0, L"FenroBenchPlain", L"plain", WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 900, 640, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
      std::fprintf(stderr, "a plain window could not be made: error %lu\n", GetLastError());
      std::exit(1);
    }
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    return window;
  }

  void onThread(const std::function<void()>& work) {
    conc::Cell<void> done;
    auto* job = new std::function<void()>([&work, done] {
      work();
      done.Set();
    });
    PostThreadMessageW(threadID_, kRun, 0, reinterpret_cast<LPARAM>(job));
    done.Wait();
  }

  void serve() {
    threadID_ = GetCurrentThreadId();
    MSG message;
    // The thread's message queue, before anything is posted to it.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"FenroBenchPlain";
    RegisterClassExW(&windowClass);
    ready_.Set();
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.hwnd == nullptr && message.message == kRun) {
        std::unique_ptr<std::function<void()>> job(
            reinterpret_cast<std::function<void()>*>(message.lParam));
        (*job)();
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  DWORD threadID_ = 0;
  HWND shown_ = nullptr;
  conc::Cell<void> ready_;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  const int windows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

  std::optional<double> bareIdle, plainIdle, appIdle, webviewIdle;
  double plainEach = 0;
  {
    plainWindows plain;
    (void)plain.lifeMilliseconds(1);
    if (!(bareIdle = settledIdleMilliseconds("bare, no window"))) return 1;
    plainEach = plain.lifeMilliseconds(windows);
    plain.showOne();
    if (!(plainIdle = settledIdleMilliseconds("bare, one shown plain window"))) return 1;
    plain.destroyShown();
  }

  const std::filesystem::path runtime =
      std::filesystem::temp_directory_path() / L"fenro-window-bench-runtime";
  standin::installClientDll(runtime, standin::standInDll());
  const standin::standInControl* control =
      standin::controlOf(runtime / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
  standin::scratchFolder data;

  application::installWindowsPlatform();
  application::Options options;
  options.DisableDefaultSignalHandler = true;
  options.Windows.WndClass = "FenroWindowBench";
  options.Windows.DisableQuitOnLastWindowClosed = true;
  options.Windows.WebviewBrowserPath = standin::utf8Of(runtime);
  options.Windows.WebviewUserDataPath = standin::utf8Of(data.path());
  application::App* app =
      application::newApplication(std::move(options), application::frameworkQueues{});
  conc::Cell<Result<>> result;
  std::thread main([&] { result.Set(app->Run()); });
  while (app->impl() == nullptr && result.TryGet() == nullptr) std::this_thread::yield();
  auto quit = [&] {
    app->Quit();
    main.join();
    app->queues().closeAll();
  };

  int views = 0;
  auto open = [&] {
    auto window = application::NewWindow(*app, application::WebviewWindowOptions{});
    app->Window.Add(window);
    window->Run();
    // The page completes at once: the window shows itself.
    const int view = views++;
    (void)application::InvokeSync(*app, [&] { control->fireNavigationCompleted(view, 1, 0, 1); });
    return window;
  };
  auto life = [&] {
    auto window = open();
    if (!window->IsVisible()) return false;
    window->destroy();
    return true;
  };

  if (!(appIdle = settledIdleMilliseconds("application, no window"))) {
    quit();
    return 1;
  }
  if (!life()) {
    std::fprintf(stderr, "the first webview window was not shown\n");
    quit();
    return 1;
  }
  const auto start = clockType::now();
  for (int i = 0; i < windows; ++i) {
    if (!life()) {
      std::fprintf(stderr, "webview window %d was not shown\n", i);
      quit();
      return 1;
    }
  }
  const double webviewEach = millisecondsEach(clockType::now() - start, windows);
  auto shown = open();
  webviewIdle = settledIdleMilliseconds("application, one shown webview window");
  shown->destroy();
  quit();
  if (!webviewIdle) return 1;

  std::printf(
      "window created, shown and destroyed: webview window %.2f ms, plain Win32 window %.2f ms: "
      "%.1fx (%d windows each)\n",
      webviewEach, plainEach, webviewEach / plainEach, windows);
  std::printf(
      "CPU time over 2 s idle, settled (Wine counts 10 ms steps): application %.0f ms without a "
      "window, %.0f ms with one shown webview window; bare Win32 program %.0f ms without a "
      "window, %.0f ms with one shown plain window\n",
      *appIdle, *webviewIdle, *bareIdle, *plainIdle);
  return 0;
}
