#pragma once

// A running application for tests of runtime calls: windows whose native halves record, a log of
// every line at Debug level, the errors it reports, and calls made through its message processor
// with their answers in a form a table can hold.

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/page_bridge/page_bridge.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/testing/webview_window_testing.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/logging/json_handler.hpp"
#include "framework/pkg/logging/sink.hpp"

namespace fenro::application::testing {

// "text <t>" for a text, "json <j>" for JSON, "none" for no value, "error <text>" for a failure.
inline std::string shown(const Result<CallAnswer>& answer) {
  if (!answer) return "error " + answer.error().Text();
  if (const auto* text = std::get_if<std::string>(&*answer)) return "text " + *text;
  if (const auto* json = std::get_if<nlohmann::json>(&*answer)) return "json " + json->dump();
  return "none";
}

// A monitor at physical and device-independent scale 1.
inline Screen testScreen(std::string id, std::int64_t x, std::int64_t width, bool primary) {
  const Rect bounds{x, 0, width, 1080};
  return Screen{.ID = std::move(id),
                .Name = "DISPLAY",
                .ScaleFactor = 1.0F,
                .X = x,
                .Y = 0,
                .Size = {width, 1080},
                .Bounds = bounds,
                .PhysicalBounds = bounds,
                .WorkArea = bounds,
                .PhysicalWorkArea = bounds,
                .IsPrimary = primary};
}

class runtimeCallApp {
 public:
  // The options' logger and error handler are replaced by the fixture's.
  explicit runtimeCallApp(Options options = {})
      : app_(withLog(std::move(options))), natives_(*app_.app) {
    app_.start();
  }

  App& app() { return *app_.app; }
  runningApp& running() { return app_; }
  MessageProcessor& processor() { return *app_.app->messageProcessor; }

  // A window of that name, registered and running.
  std::shared_ptr<WebviewWindow> window(std::string name) {
    return app_.app->Window.NewWithOptions(named(std::move(name)));
  }
  recordingWebviewImpl& native(const WebviewWindow& window) {
    recordingWebviewImpl* made = natives_.of(window);
    if (made == nullptr) throw std::logic_error("the window has no native half");
    return *made;
  }

  Result<CallAnswer> call(std::int64_t object, std::int64_t method, std::string args = {},
                          std::string windowName = {}, std::uint32_t windowID = 0) {
    return processor().HandleRuntimeCallWithIDs(conc::Background(),
                                                {.Object = object,
                                                 .Method = method,
                                                 .Args = Args(std::move(args)),
                                                 .WebviewWindowName = std::move(windowName),
                                                 .WebviewWindowID = windowID});
  }
  // A call from the page of `window`, as the transport makes it from the headers the
  // application sets.
  Result<CallAnswer> callFrom(const Window& window, std::int64_t object, std::int64_t method,
                              std::string args = {}) {
    return call(object, method, std::move(args), window.Name(), window.ID());
  }

  // Every line logged so far, as JSON objects one per line.
  [[nodiscard]] std::string log() const { return sink_->Text(); }
  [[nodiscard]] std::vector<std::string> errors() const { return errors_->get(); }

 private:
  Options withLog(Options options) {
    options.Logger = logging::Logger(std::make_shared<logging::JSONHandler>(
        sink_, logging::HandlerOptions{.level = logging::Level::Debug}));
    options.ErrorHandler = [errors = errors_](const Error& err) { errors->add(err.Text()); };
    return options;
  }

  std::shared_ptr<logging::MemorySink> sink_ = std::make_shared<logging::MemorySink>();
  std::shared_ptr<errorLog> errors_ = std::make_shared<errorLog>();
  savedFactories saved_;
  runningApp app_;
  recordingNativeWindows natives_;
};

}  // namespace fenro::application::testing
