// Under Wine (or Windows): InvokeSync from another thread through the application's hidden window,
// against a bare round trip through a hidden window of its own: PostMessage, the window procedure
// does the same work and sets an event, the caller waits for it. Prints both and their ratio.
//
//   invoke_windows_bench [ITERATIONS]   round trips per measured batch (default 20000)

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/core/windows_app_windows.hpp"
#include "framework/pkg/application/core/windows_platform_windows.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace {

using namespace fenro;
using clockType = std::chrono::steady_clock;

// Each figure is the quickest of this many batches, so that one the scheduler interrupts does not
// count; the two kinds alternate, so that both see the same machine.
constexpr int kBatches = 5;

double microsecondsEach(clockType::duration d, int iterations) {
  return std::chrono::duration<double, std::micro>(d).count() / iterations;
}

// A thread with a hidden window and a message loop; each posted message bumps a counter and sets
// the caller's event.
class bareLoop {
 public:
  bareLoop() : loop_([this] { serve(); }) { ready_.Wait(); }
  ~bareLoop() {
    if (window_ != nullptr) (void)w32::PostMessage(window_, WM_CLOSE, 0, 0);
    loop_.join();
  }
  bareLoop(const bareLoop&) = delete;
  bareLoop& operator=(const bareLoop&) = delete;

  [[nodiscard]] bool ok() const { return window_ != nullptr && reply_.get() != nullptr; }
  void roundTrip() {
    (void)w32::PostMessage(window_, message_, 0, 0);
    WaitForSingleObject(reply_.get(), INFINITE);
  }
  [[nodiscard]] int count() const { return counter_.load(); }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<bareLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == self->message_) {
      self->counter_.fetch_add(1, std::memory_order_relaxed);
      SetEvent(self->reply_.get());
      return 0;
    }
    if (message == WM_CLOSE) {
      DestroyWindow(window);
      return 0;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return w32::DefWindowProc(window, message, wParam, lParam);
  }

  void serve() {
    message_ = *w32::RegisterWindowMessage("FenroBench.RoundTrip");
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &bareLoop::procedure;
    windowClass.hInstance = w32::GetApplicationHandle();
    windowClass.lpszClassName = L"FenroBenchBare";
    (void)w32::RegisterClassEx(windowClass);
    auto made =
        w32::CreateWindowEx(0, "FenroBenchBare", "bare", WS_DISABLED, CW_USEDEFAULT, CW_USEDEFAULT,
                            0, 0, nullptr, nullptr, w32::GetApplicationHandle(), nullptr);
    reply_ = w32::UniqueKernelHandle(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!made) {
      ready_.Set();
      return;
    }
    // Destroyed by its own WM_CLOSE, on this thread.
    window_ = made->release();
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ready_.Set();
    (void)application::runMessageLoop([](MSG& m) { return w32::GetMessage(m, nullptr, 0, 0); });
  }

  std::atomic<int> counter_{0};
  UINT message_ = 0;
  HWND window_ = nullptr;
  w32::UniqueKernelHandle reply_;
  conc::Cell<void> ready_;
  std::thread loop_;
};

// The application on the Windows platform, its Run on a thread of its own.
class runningApp {
 public:
  runningApp() {
    application::installWindowsPlatform();
    application::Options options;
    options.DisableDefaultSignalHandler = true;
    options.Windows.WndClass = "FenroBenchApp";
    app = application::newApplication(std::move(options), application::frameworkQueues{});
    main_ = std::thread([this] { result_.Set(app->Run()); });
    while (app->impl() == nullptr && result_.TryGet() == nullptr) std::this_thread::yield();
  }
  ~runningApp() {
    app->Quit();
    main_.join();
    app->queues().closeAll();
  }
  runningApp(const runningApp&) = delete;
  runningApp& operator=(const runningApp&) = delete;

  application::App* app = nullptr;

 private:
  std::thread main_;
  conc::Cell<Result<>> result_;
};

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
  runningApp running;
  bareLoop bare;
  if (!bare.ok()) {
    std::fprintf(stderr, "the bare loop's window or event could not be made\n");
    return 1;
  }
  int counter = 0;
  if (!application::InvokeSync(*running.app, [] {})) {
    std::fprintf(stderr, "the application's main thread does not run\n");
    return 1;
  }
  auto best = [](clockType::duration& kept, auto&& batch) {
    const auto start = clockType::now();
    batch();
    kept = std::min(kept, clockType::now() - start);
  };
  auto invokeBest = clockType::duration::max();
  auto bareBest = clockType::duration::max();
  for (int b = 0; b < kBatches; ++b) {
    best(invokeBest, [&] {
      for (int i = 0; i < iterations; ++i) {
        if (!application::InvokeSync(*running.app, [&] { ++counter; })) std::abort();
      }
    });
    best(bareBest, [&] {
      for (int i = 0; i < iterations; ++i) bare.roundTrip();
    });
  }
  if (counter != kBatches * iterations || bare.count() != kBatches * iterations) {
    std::fprintf(stderr, "round trips lost: %d and %d of %d\n", counter, bare.count(),
                 kBatches * iterations);
    return 1;
  }
  const double invoke = microsecondsEach(invokeBest, iterations);
  const double plain = microsecondsEach(bareBest, iterations);
  std::printf(
      "InvokeSync %.2f us, bare PostMessage round trip %.2f us: %.2fx (best of %d batches of %d)\n",
      invoke, plain, invoke / plain, kBatches, iterations);
  return 0;
}
