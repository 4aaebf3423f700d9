#pragma once

// Handler wrappers of the asset host: a middleware takes the next handler and gives the handler
// that runs before it.

#include <functional>
#include <vector>

#include "framework/internal/httpmodel/response.hpp"

namespace fenro::internal::assetserver {

using Middleware = std::function<httpmodel::Handler(httpmodel::Handler next)>;

// One middleware of several: the first in the list is the outermost wrapper. An empty entry
// wraps nothing.
[[nodiscard]] Middleware ChainMiddleware(std::vector<Middleware> middlewares);

}  // namespace fenro::internal::assetserver
