#pragma once

// A recording assembly for start-up's tests: it attaches the loop's recording rooms, hands over
// the services it is given and notes each step start-up takes.

#include <algorithm>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/internal/desktop/desktop_testing.hpp"
#include "desktop/internal/desktop/startup.hpp"
#include "framework/pkg/logging/json_handler.hpp"
#include "framework/pkg/logging/sink.hpp"

namespace koravel::desktop::testing {

class recordingAssembly final : public clientAssembly {
 public:
  void attach(desktopApp& app,
              const std::shared_ptr<fenro::services::notifications::NotificationService>& toasts,
              const std::shared_ptr<fenro::services::dock::DockService>& dock) override {
    note(std::string("attach") + (toasts ? " toasts" : "") + (dock ? " dock" : "") +
         (app.app == nullptr ? " before New" : " after New"));
    rooms.attach(app);
  }
  // Where it came: right after New, before the tray, is where the application's rooms are made.
  void attachApplication(desktopApp& app) override {
    std::lock_guard guard(mu_);
    applicationAttached_ = app.app == nullptr ? "before New"
                           : std::find(steps_.begin(), steps_.end(), "makeTray") != steps_.end()
                               ? "after makeTray"
                               : "after New, before makeTray";
  }
  std::vector<fenro::application::Service> services() override { return given; }
  void makeTray(desktopApp& app) override {
    note(app.app == nullptr ? "makeTray before New" : "makeTray");
  }
  void makeMenu(desktopApp& app) override {
    note(app.app == nullptr ? "makeMenu before New" : "makeMenu");
  }

  [[nodiscard]] std::vector<std::string> steps() const {
    std::lock_guard guard(mu_);
    return steps_;
  }

  [[nodiscard]] std::string applicationAttached() const {
    std::lock_guard guard(mu_);
    return applicationAttached_;
  }

  recordingRooms rooms;
  std::vector<fenro::application::Service> given;

 private:
  void note(std::string step) {
    std::lock_guard guard(mu_);
    steps_.push_back(std::move(step));
  }
  mutable std::mutex mu_;
  std::vector<std::string> steps_;
  std::string applicationAttached_ = "never";
};

// A program logger whose lines a test reads back as JSON objects.
struct jsonLog {
  std::shared_ptr<fenro::logging::MemorySink> sink = std::make_shared<fenro::logging::MemorySink>();
  fenro::logging::Logger logger{std::make_shared<fenro::logging::JSONHandler>(sink)};

  [[nodiscard]] std::vector<nlohmann::json> lines() const {
    std::vector<nlohmann::json> out;
    for (const std::string& line : sink->Lines()) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  // The records with this message.
  [[nodiscard]] std::vector<nlohmann::json> with(std::string_view message) const {
    std::vector<nlohmann::json> out;
    for (nlohmann::json& line : lines()) {
      if (line["msg"] == message) out.push_back(std::move(line));
    }
    return out;
  }
};

}  // namespace koravel::desktop::testing
