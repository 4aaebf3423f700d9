#pragma once

// The application object as the host of its services: what they may ask of it, and no more.

#include <memory>
#include <string>
#include <vector>

#include "framework/pkg/application/host/host.hpp"

namespace fenro::application {

class App;

class appServiceHost final : public ServiceHost {
 public:
  explicit appServiceHost(App& app) : app_(app) {}

  [[nodiscard]] std::string Name() const override;
  [[nodiscard]] std::vector<std::uint8_t> Icon() const override;
  [[nodiscard]] logging::Logger Logger() const override;
  Result<> InvokeSync(std::function<void()> fn) override;
  Result<> InvokeSyncWithError(std::function<Result<>()> fn) override;
  void InvokeAsync(std::function<void()> fn) override;
  [[nodiscard]] std::shared_ptr<Window> WindowByID(unsigned id) override;
  [[nodiscard]] std::shared_ptr<Window> WindowByName(const std::string& name) override;
  [[nodiscard]] std::shared_ptr<Window> CurrentWindow() override;
  bool EmitEvent(const std::shared_ptr<CustomEvent>& event) override;
  void ReportError(const Error& err) override;

 private:
  App& app_;
};

}  // namespace fenro::application
