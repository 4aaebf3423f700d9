#pragma once

// The application's side of the self-updater: custom events, the updater's own window and quitting,
// through the updater's Host and WindowHandle interfaces.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/pkg/application/host/updater_application.hpp"
#include "framework/pkg/updater/host.hpp"

namespace fenro::application {

class WebviewWindow;

class updaterHost final : public updater::Host {
 public:
  explicit updaterHost(updaterApplication& app) : app_(app) {}

  bool Emit(const std::string& name, std::vector<nlohmann::json> values) override;
  std::function<void()> OnEvent(const std::string& name, updater::EventCallback callback) override;
  // A window of the given options, allowed to emit simple events, shown at once.
  std::shared_ptr<updater::WindowHandle> OpenWindow(const updater::WindowOptions& options) override;
  // Nothing before Run.
  void Quit() override;
  void Debug(const std::string& message) override;

 private:
  updaterApplication& app_;
};

class updaterWindowHandle final : public updater::WindowHandle, public updater::WindowSizer {
 public:
  explicit updaterWindowHandle(std::shared_ptr<WebviewWindow> win) : win_(std::move(win)) {}

  void Close() override;
  bool EmitEvent(const std::string& name, std::vector<nlohmann::json> values) override;
  void Show() override;
  void SetSize(int width, int height) override;
  [[nodiscard]] std::string Name() const override;

 private:
  std::shared_ptr<WebviewWindow> win_;
};

}  // namespace fenro::application
