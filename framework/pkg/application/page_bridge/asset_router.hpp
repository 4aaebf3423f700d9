#pragma once

// The framework's own paths on the asset host, answered before the transport's handler and the
// application's assets.

#include <functional>
#include <optional>
#include <string>

#include "framework/internal/assetserver/middleware.hpp"
#include "framework/internal/httpmodel/response.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

struct frameworkRoutes {
  // "/fenro/eventpayload/..."
  internal::httpmodel::Handler eventPayload;
  // "/fenro/stream/..."; none answers 404.
  internal::httpmodel::Handler stream;
  // The page runtime served at "/fenro/runtime.js"; none, or no script, answers 404.
  std::function<std::optional<std::string>()> runtimeJS;
  // The transport's page script served at "/fenro/transport.js"; none serves it empty.
  std::function<std::optional<std::string>()> transportJS;
  // A file that could not be written to the page ends the process.
  std::function<void(const Error&)> fatal;
};

[[nodiscard]] internal::assetserver::Middleware frameworkAssetRouter(frameworkRoutes routes);

}  // namespace fenro::application
