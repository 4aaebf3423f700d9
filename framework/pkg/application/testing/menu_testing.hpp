#pragma once

// Native menus for tests: a menu's counterpart "builds" like a native builder (every item, those
// of submenus too, gets a fresh item counterpart), and every counterpart notes what reaches it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/pkg/application/menu/menu.hpp"

namespace fenro::application::testing {

// While it lives, every menu's first Update while running gets a recording counterpart.
class recordingMenus {
 public:
  recordingMenus();
  ~recordingMenus();
  recordingMenus(const recordingMenus&) = delete;
  recordingMenus& operator=(const recordingMenus&) = delete;

  // In order: "update <menu label> main|off-main" for each build, "#<item id> <call> <value>" for
  // each item call (setLabel, setTooltip, setChecked, setDisabled, setHidden, setAccelerator with
  // the canonical text, setBitmap with the byte count, destroy).
  [[nodiscard]] std::vector<std::string> calls() const;
  void clear();

  struct log {
    mutable std::mutex mu;
    std::vector<std::string> calls;
    void add(std::string call);
  };

 private:
  std::shared_ptr<log> log_;
};

}  // namespace fenro::application::testing
