// Under Wine (or Windows): the cost of a webview window's life, creating, showing and destroying it
// with the stand-in webview runtime, and the process's CPU time while one shown window idles for
// two seconds. An idle window must not poll: the figure stays near zero.
//
//   window_windows_bench [WINDOWS]   windows made, shown and destroyed (default 20)

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "framework/pkg/application/core/windows_platform_windows.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "harness/webview2/testing.hpp"

namespace {

using namespace fenro;
using clockType = std::chrono::steady_clock;
namespace standin = ::harness::webview2;

// User and kernel time of the process so far.
std::chrono::microseconds processCPU() {
  FILETIME created{}, exited{}, kernel{}, user{};
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto ticks = [](const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return std::chrono::microseconds((ticks(kernel) + ticks(user)) / 10);
}

}  // namespace

int main(int argc, char** argv) {
  const int windows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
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

  auto open = [&](int view) {
    auto window = application::NewWindow(*app, application::WebviewWindowOptions{});
    app->Window.Add(window);
    window->Run();
    // The page completes at once: the window shows itself.
    (void)application::InvokeSync(*app, [&] { control->fireNavigationCompleted(view, 1, 0, 1); });
    return window;
  };

  // The application alone, for comparison: what the process spends without a window.
  auto idleCPU = [] {
    const auto before = processCPU();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return processCPU() - before;
  };
  const auto baseline = idleCPU();

  const auto start = clockType::now();
  for (int i = 0; i < windows; ++i) {
    auto window = open(i);
    if (!window->IsVisible()) {
      std::fprintf(stderr, "window %d was not shown\n", i);
      return 1;
    }
    window->destroy();
  }
  const double each =
      std::chrono::duration<double, std::milli>(clockType::now() - start).count() / windows;

  auto idle = open(windows);
  const auto spent = idleCPU();
  idle->destroy();

  std::printf("window created, shown and destroyed: %.2f ms each (%d windows)\n", each, windows);
  std::printf(
      "CPU time of the process over 2 s idle: %.1f ms with one shown window, %.1f ms "
      "without a window\n",
      spent.count() / 1000.0, baseline.count() / 1000.0);
  app->Quit();
  main.join();
  app->queues().closeAll();
  return 0;
}
