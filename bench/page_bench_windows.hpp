#pragma once

// What the Windows benchmarks timed by a page share: the application with the stand-in runtime
// served by the headless browser that HARNESS_WEBVIEW2_BROWSER names, a hidden window on the
// asset host's "/", the page's first message as its readiness and its second as its figures.
//
//   application::Options options;
//   options.Assets.Handler = ...;
//   const std::optional<nlohmann::json> figures = timedpage::measure(
//       {.program = "my_windows_bench", .windowClass = "FenroMyBench", .key = "calls"},
//       std::move(options), "run(100)");

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/core/windows_platform_windows.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "harness/webview2/testing.hpp"

namespace timedpage {

namespace application = fenro::application;

struct run {
  // Names the program in its failures, its stand-in runtime folder and its window class.
  const char* program;
  const char* windowClass;
  // A field the figures must hold: a page that answers {failed} has none.
  const char* key;
  // The page loads no runtime script, which would say that it is ready; the window holds the
  // scripts it is given until it is told so.
  bool tellReady = false;
  std::chrono::seconds within = std::chrono::seconds(60);
  // Called with the application before it runs: stream handlers, say.
  std::function<void(application::App&)> prepare;
};

inline int fail(const char* program, const char* what) {
  std::fprintf(stderr, "%s: %s\n", program, what);
  return 1;
}

// Runs `script` in the page once it has said it is ready and gives its figures; none, after
// saying why, when there is no browser, the page never reports, or its figures lack `key`.
inline std::optional<nlohmann::json> measure(const run& r, application::Options options,
                                             const std::string& script) {
  namespace standin = ::harness::webview2;
  using namespace std::chrono_literals;
  if (GetEnvironmentVariableW(L"HARNESS_WEBVIEW2_BROWSER", nullptr, 0) == 0) {
    fail(r.program, "HARNESS_WEBVIEW2_BROWSER names no headless browser (scripts/browser start)");
    return std::nullopt;
  }
  const std::filesystem::path runtime =
      std::filesystem::temp_directory_path() / (std::string(r.program) + "-runtime");
  standin::installClientDll(runtime, standin::standInDll());
  standin::scratchFolder data;

  fenro::conc::Cell<std::string> ready, figures;
  application::installWindowsPlatform();
  options.DisableDefaultSignalHandler = true;
  options.Windows.WndClass = r.windowClass;
  options.Windows.DisableQuitOnLastWindowClosed = true;
  options.Windows.WebviewBrowserPath = standin::utf8Of(runtime);
  options.Windows.WebviewUserDataPath = standin::utf8Of(data.path());
  options.RawMessageHandler = [&](const std::shared_ptr<application::Window>&,
                                  const std::string& text, const application::OriginInfo&) {
    if (ready.TryGet() == nullptr) {
      ready.Set(text);
    } else if (figures.TryGet() == nullptr) {
      figures.Set(text);
    }
  };
  application::App* app =
      application::newApplication(std::move(options), application::frameworkQueues{});
  if (r.prepare) r.prepare(*app);
  fenro::conc::Cell<fenro::Result<>> result;
  std::thread main([&] { result.Set(app->Run()); });
  while (app->impl() == nullptr && result.TryGet() == nullptr) std::this_thread::yield();

  application::WebviewWindowOptions windowOptions;
  windowOptions.URL = "/";
  windowOptions.Hidden = true;
  auto window = application::NewWindow(*app, std::move(windowOptions));
  app->Window.Add(window);
  window->Run();
  std::optional<nlohmann::json> measured;
  if (ready.WaitFor(30s) == nullptr) {
    fail(r.program, "the page at the asset host never reported");
  } else {
    if (r.tellReady) window->HandleMessage("fenro:runtime:ready");
    window->ExecJS(script);
    const std::string* text = figures.WaitFor(r.within);
    nlohmann::json got = text ? nlohmann::json::parse(*text, nullptr, false) : nullptr;
    if (!got.is_object() || !got.contains(r.key)) {
      fail(r.program, text ? text->c_str() : "the page never reported its figures");
    } else {
      measured = std::move(got);
    }
  }
  window->destroy();
  app->Quit();
  main.join();
  app->queues().closeAll();
  return measured;
}

}  // namespace timedpage
