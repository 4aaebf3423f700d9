/*
 * Folds a list of middlewares into one by wrapping from the last entry to the first, which leaves
 * the first outermost.
 */
#include "framework/internal/assetserver/middleware.hpp"

#include <utility>

namespace fenro::internal::assetserver {

Middleware ChainMiddleware(std::vector<Middleware> middlewares) {
  return [middlewares = std::move(middlewares)](httpmodel::Handler next) {
    for (auto it = middlewares.rbegin(); it != middlewares.rend(); ++it) {
      // Calling an empty std::function would throw, so such entries are skipped.
      if (*it) next = (*it)(std::move(next));
    }
    return next;
  };
}

}  // namespace fenro::internal::assetserver
