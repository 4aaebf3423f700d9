#pragma once

// The self-updater, bound to the application through its host. It starts, and in a product
// without a release source stays, unconfigured.

#include <memory>
#include <string>

#include "framework/pkg/updater/host.hpp"

namespace fenro::updater {

using State = std::string;
inline const State StateUnconfigured = "unconfigured";

class Updater {
 public:
  explicit Updater(std::shared_ptr<Host> host);

  [[nodiscard]] State GetState() const { return state_; }
  [[nodiscard]] const std::shared_ptr<Host>& host() const { return host_; }

 private:
  std::shared_ptr<Host> host_;
  State state_ = StateUnconfigured;
};

[[nodiscard]] std::unique_ptr<Updater> New(std::shared_ptr<Host> host);

}  // namespace fenro::updater
