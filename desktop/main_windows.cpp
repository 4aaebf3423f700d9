// The program's entry point. Until the client is built up behind it, it reports the platform it
// runs on and opens one window with a small page of its own; closing the window ends it.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/internal/operatingsystem/operatingsystem.hpp"
#include "framework/internal/webview2/webviewloader/environment.hpp"
#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/core/windows_platform_windows.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/logging/logging.hpp"
#include "koravel/version.hpp"

namespace {

// The page the window shows: something to click and to type into, so that a run shows the page
// is there and takes input.
constexpr char startPage[] = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Koravel</title>
<style>
  html, body { height: 100%; margin: 0; }
  body { display: grid; place-items: center; background: #1d3557; color: #f1faee;
         font: 18px sans-serif; }
  main { text-align: center; }
  input, button { font: inherit; padding: 6px 12px; margin: 4px; }
</style>
</head>
<body>
<main>
  <h1>Koravel Desktop</h1>
  <p>The client is not built yet; this page runs in its window.</p>
  <p><input id="name" placeholder="Type here"><button id="count">Clicked 0 times</button></p>
  <p id="echo"></p>
</main>
<script>
  let clicks = 0;
  const count = document.getElementById('count');
  const name = document.getElementById('name');
  count.addEventListener('click', () => { count.textContent = `Clicked ${++clicks} times`; });
  name.addEventListener('input', () => {
    document.getElementById('echo').textContent = name.value;
  });
</script>
</body>
</html>
)html";

}  // namespace

int main() {
  using namespace fenro;
  // A diagnostic switch: what starting the program costs (its image, the DLLs it imports, its
  // static initialisation) is measured against a bare program by ending here, with status 0.
  if (std::getenv("KORAVEL_EXIT_AT_ENTRY") != nullptr) return 0;
  // Before anything else: no variable the process was given may redirect the browser runtime.
  internal::webview2::webviewloader::preventEnvAndRegistryOverrides();
  // The one place the program picks its platform: every application it makes runs on it.
  application::installWindowsPlatform();
  logging::Logger logger(
      std::make_shared<logging::JSONHandler>(std::make_shared<logging::FileSink>(stdout)));
  logger.Info("Process started",
              {{"product", koravel::kProductName}, {"version", koravel::kProductVersion}});

  auto [os, err] = internal::operatingsystem::platformInfo();
  std::vector<logging::Attr> facts;
  for (auto& [key, value] : os.AsLogSlice()) facts.push_back({key, value});
  if (err) facts.push_back({"error", *err});
  logger.Log(logging::Level::Info, "Platform", facts);
  if (err) return 1;

  application::Options options;
  options.Name = std::string(koravel::kProductName);
  options.Logger = logger;
  application::App* app =
      application::newApplication(std::move(options), application::frameworkQueues{});
  application::WebviewWindowOptions window;
  window.Title = std::string(koravel::kProductName);
  window.Width = 900;
  window.Height = 640;
  window.HTML = startPage;
  app->Window.NewWithOptions(std::move(window));
  // The application quits when its last window has closed.
  if (Result<> ran = app->Run(); !ran) {
    logger.Error("The application ended with an error", {{"error", ran.error().Text()}});
    return 1;
  }
  logger.Info("Process ended");
  return 0;
}
