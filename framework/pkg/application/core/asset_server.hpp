#pragma once

// The asset server a platform gives the application: the page bridge's server of the asset host
// behind the application's seam. Platforms that serve the asset host call it from their
// newAssetServer.

#include <memory>

#include "framework/pkg/application/page_bridge/page_bridge.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

// Fails only for options that serve nothing of the application's (neither a handler nor
// middleware).
[[nodiscard]] Result<std::shared_ptr<AssetServer>> newApplicationAssetServer(
    AssetServerOptions options);

}  // namespace fenro::application
