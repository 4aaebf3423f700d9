/*
 * A dock for platforms without badges: setting, removing and starting return the same "not
 * supported" error, reading gives no badge, and the icon calls do nothing.
 */
#include "framework/pkg/application/core/platform.hpp"
#include "framework/pkg/services/dock/dock.hpp"

namespace fenro::services::dock {

namespace {

class unsupportedDock final : public platformDock {
 public:
  std::optional<std::string> GetBadge() override { return std::nullopt; }
  void HideAppIcon() override {}
  Result<> RemoveBadge() override { return none(); }
  Result<> SetBadge(const std::string&) override { return none(); }
  Result<> SetCustomBadge(const std::string&, const BadgeOptions&) override { return none(); }
  void ShowAppIcon() override {}
  // Succeeds although Startup fails, as there is nothing to release.
  Result<> Shutdown() override { return {}; }
  Result<> Startup(const conc::Context&, const application::ServiceOptions&) override {
    return none();
  }
  Result<> KoravelSetWindowBadge(const std::shared_ptr<application::Window>&,
                                 const std::optional<std::string>&) override {
    return none();
  }

 private:
  // Builds the error afresh for each caller, so the refusing methods cannot drift apart in what
  // they report.
  static Result<> none() { return std::unexpected(application::notSupported("badges")); }
};

}  // namespace

std::unique_ptr<platformDock> newUnsupportedDock() {
  return std::make_unique<unsupportedDock>();
}

}  // namespace fenro::services::dock
