#include "framework/pkg/updater/updater.hpp"

#include <utility>

namespace fenro::updater {

Updater::Updater(std::shared_ptr<Host> host) : host_(std::move(host)) {}

std::unique_ptr<Updater> New(std::shared_ptr<Host> host) {
  return std::make_unique<Updater>(std::move(host));
}

}  // namespace fenro::updater
