/*
 * Installs a factory in the test platform's `newMenuImpl` slot, so that each menu counterpart it
 * makes writes to one shared log. A menu's `update` logs the build and then gives the items of the
 * whole tree fresh counterparts, which log later item calls under the item's id. The log has its
 * own mutex, so entries may come from different threads.
 */
#include "framework/pkg/application/testing/menu_testing.hpp"

#include <fmt/format.h>

#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"

namespace fenro::application::testing {

namespace {

class recordingMenuItemImpl final : public menuItemImpl {
 public:
  recordingMenuItemImpl(std::shared_ptr<recordingMenus::log> log, std::uint64_t id)
      : log_(std::move(log)), id_(id) {}

  void destroy() override { note("destroy", ""); }
  void setAccelerator(const accelerator& accel) override { note("setAccelerator", accel.String()); }
  void setBitmap(const std::vector<std::uint8_t>& png) override {
    note("setBitmap", std::to_string(png.size()));
  }
  void setChecked(bool checked) override { note("setChecked", fmt::format("{}", checked)); }
  void setDisabled(bool disabled) override { note("setDisabled", fmt::format("{}", disabled)); }
  void setHidden(bool hidden) override { note("setHidden", fmt::format("{}", hidden)); }
  void setLabel(const std::string& label) override { note("setLabel", label); }
  void setTooltip(const std::string& tooltip) override { note("setTooltip", tooltip); }

 private:
  // An empty value adds no trailing space: item 7 gives "#7 destroy", and an empty label gives "#7
  // setLabel". An empty bitmap still gives "#7 setBitmap 0".
  void note(std::string_view call, const std::string& value) {
    std::string text = fmt::format("#{} {}", id_, call);
    if (!value.empty()) text += " " + value;
    log_->add(std::move(text));
  }

  std::shared_ptr<recordingMenus::log> log_;
  std::uint64_t id_;
};

class recordingMenuImpl final : public menuImpl {
 public:
  recordingMenuImpl(Menu& menu, std::shared_ptr<recordingMenus::log> log)
      : menu_(menu), log_(std::move(log)) {}

  void update() override {
    App* app = globalApplication();
    platformApp* platform = app != nullptr ? app->impl() : nullptr;
    // With no application or no platform yet, the build is logged as "off-main".
    bool onMain = platform != nullptr && platform->isOnMainThread();
    log_->add(fmt::format("update {} {}", menu_.Label(), onMain ? "main" : "off-main"));
    attach(menu_);
  }

 private:
  // Goes depth first and replaces the counterparts of an earlier build. Submenu items are reached
  // from the parent's build, so they add no "update" line of their own.
  void attach(const Menu& menu) {
    for (const auto& item : menu.Items()) {
      item->setImpl(std::make_shared<recordingMenuItemImpl>(log_, item->ID()));
      if (const auto& submenu = item->GetSubmenu()) attach(*submenu);
    }
  }

  // Held by reference, so the menu must outlive this counterpart's last `update`.
  Menu& menu_;
  std::shared_ptr<recordingMenus::log> log_;
};

}  // namespace

void recordingMenus::log::add(std::string call) {
  std::lock_guard guard(mu);
  calls.push_back(std::move(call));
}

recordingMenus::recordingMenus() : log_(std::make_shared<log>()) {
  // The factory captures the shared log, not `this`, so counterparts that outlive the
  // `recordingMenus` object can still write to it.
  parts().newMenuImpl = [l = log_](Menu& menu) -> std::unique_ptr<menuImpl> {
    return std::make_unique<recordingMenuImpl>(menu, l);
  };
}

recordingMenus::~recordingMenus() {
  // Empties the slot instead of restoring an earlier factory; counterparts already made keep
  // recording.
  parts().newMenuImpl = nullptr;
}

std::vector<std::string> recordingMenus::calls() const {
  std::lock_guard guard(log_->mu);
  return log_->calls;
}

void recordingMenus::clear() {
  std::lock_guard guard(log_->mu);
  log_->calls.clear();
}

}  // namespace fenro::application::testing
